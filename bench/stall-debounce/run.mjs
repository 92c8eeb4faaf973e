// Runs the stall-bounds benchmark: node bench/stall-debounce/run.mjs
import { fileURLToPath } from 'node:url';
import { runBundled } from '../run-bundled.mjs';

await runBundled(fileURLToPath(new URL('./main.ts', import.meta.url)));
