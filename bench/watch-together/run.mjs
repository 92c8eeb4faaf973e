// Runs the watching-together benchmark against the built programs:
//   cmake --build build --target ruvo-e2e ruvo-rooms streaming_site
//   node bench/watch-together/run.mjs [--rounds 8]
import { fileURLToPath } from 'node:url';
import { runBundled } from '../run-bundled.mjs';

process.env.RUVO_REPO = fileURLToPath(new URL('../..', import.meta.url));
process.env.RUVO_ROOMS_BINARY ??= fileURLToPath(new URL('../../build/rooms-server/ruvo-rooms', import.meta.url));
await runBundled(fileURLToPath(new URL('./main.ts', import.meta.url)), ['ws']);
