// Bundles the benchmark with the page's own esbuild and runs it against the built rooms server:
//   RUVO_ROOMS_BIN=build/rooms-server/ruvo-rooms node bench/rooms-e2e/run.mjs [--members 8] [--remote 0] [--seconds 60]
import { mkdir, mkdtemp, rm } from 'node:fs/promises';
import { createRequire } from 'node:module';
import { dirname, join } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const repo = join(here, '../..');
const { build } = createRequire(join(repo, 'web/package.json'))('esbuild');

process.env.RUVO_ROOMS_BIN ??= join(repo, 'build/rooms-server/ruvo-rooms');
// Inside web/node_modules, so that the bundle finds the ws package there.
const cache = join(repo, 'web/node_modules/.cache');
await mkdir(cache, { recursive: true });
const dir = await mkdtemp(join(cache, 'rooms-e2e-'));
try {
  const outfile = join(dir, 'bench.mjs');
  await build({
    entryPoints: [join(here, 'main.ts')],
    bundle: true,
    platform: 'node',
    format: 'esm',
    target: 'node20',
    alias: { '@ruvo/deployment': join(repo, 'deployment.json') },
    external: ['ws'],
    outfile,
    logLevel: 'warning',
  });
  await import(pathToFileURL(outfile).href);
} finally {
  await rm(dir, { recursive: true, force: true });
}
