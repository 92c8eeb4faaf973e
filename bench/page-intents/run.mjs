// Runs the streaming intent benchmark against the built rooms server:
//   RUVO_ROOMS_BINARY=build/rooms-server/ruvo-rooms node bench/page-intents/run.mjs [--rounds 30]
import { fileURLToPath } from 'node:url';
import { runBundled } from '../run-bundled.mjs';

process.env.RUVO_REPO = fileURLToPath(new URL('../..', import.meta.url));
process.env.RUVO_ROOMS_BINARY ??= fileURLToPath(new URL('../../build/rooms-server/ruvo-rooms', import.meta.url));
await runBundled(fileURLToPath(new URL('./main.ts', import.meta.url)), ['playwright-core', 'esbuild', 'ws']);
