// Runs the page drawing benchmark in Debian's Chromium: node bench/page/run.mjs
import { fileURLToPath } from 'node:url';
import { runBundled } from '../run-bundled.mjs';

process.env.RUVO_REPO = fileURLToPath(new URL('../..', import.meta.url));
await runBundled(fileURLToPath(new URL('./main.ts', import.meta.url)), ['playwright-core', 'esbuild']);
