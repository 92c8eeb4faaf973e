// Runs the benchmark against the built programs:
//   node bench/avatar-memory/run.mjs [--rooms BINARY] [--friends 3] [--picture gif|photo] [--screenshot FILE]
import { fileURLToPath } from 'node:url';
import { runBundled } from '../run-bundled.mjs';

process.env.RUVO_REPO = fileURLToPath(new URL('../..', import.meta.url));
process.env.RUVO_ROOMS_BINARY ??= fileURLToPath(new URL('../../build/rooms-server/ruvo-rooms', import.meta.url));
process.env.RUVO_E2E_BIN ??= fileURLToPath(new URL('../../build/native/shell/ruvo-e2e', import.meta.url));
await runBundled(fileURLToPath(new URL('./main.ts', import.meta.url)));
