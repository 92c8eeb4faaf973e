// Bundles the simulator with the page's own esbuild and runs it:
//   node bench/sync-sim/run.mjs [--members 4] [--seeds 3] [--delay 15-60] [--asym 20] [--jitter 3]
import { mkdtemp, rm } from 'node:fs/promises';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const repo = join(here, '../..');
const { build } = createRequire(join(repo, 'web/package.json'))('esbuild');

const dir = await mkdtemp(join(tmpdir(), 'sync-sim-'));
try {
  const outfile = join(dir, 'sim.mjs');
  await build({
    entryPoints: [join(here, 'main.ts')],
    bundle: true,
    platform: 'node',
    format: 'esm',
    target: 'node20',
    alias: { '@ruvo/deployment': join(repo, 'deployment.json') },
    outfile,
    logLevel: 'warning',
  });
  await import(pathToFileURL(outfile).href);
} finally {
  await rm(dir, { recursive: true, force: true });
}
