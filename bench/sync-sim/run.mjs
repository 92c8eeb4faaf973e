// Runs the simulator:
//   node bench/sync-sim/run.mjs [--members 4] [--seeds 3] [--delay 15-60] [--asym 20] [--jitter 3]
import { fileURLToPath } from 'node:url';
import { runBundled } from '../run-bundled.mjs';

await runBundled(fileURLToPath(new URL('./main.ts', import.meta.url)));
