// Runs the benchmark against the built rooms server:
//   RUVO_ROOMS_BINARY=build/rooms-server/ruvo-rooms node bench/rooms-e2e/run.mjs [--members 8] [--remote 0] [--seconds 60]
import { fileURLToPath } from 'node:url';
import { runBundled } from '../run-bundled.mjs';

process.env.RUVO_ROOMS_BINARY ??= fileURLToPath(new URL('../../build/rooms-server/ruvo-rooms', import.meta.url));
await runBundled(fileURLToPath(new URL('./main.ts', import.meta.url)), ['ws']);
