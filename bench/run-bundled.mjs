// Runs a TypeScript benchmark: bundles it with the page's own esbuild (deployment values and all)
// and imports the bundle. The bundle is written inside web/node_modules so that packages left
// external (such as ws) resolve from there.
import { mkdir, mkdtemp, rm } from 'node:fs/promises';
import { createRequire } from 'node:module';
import { dirname, join } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { aliases } from '../web/aliases.mjs';

const repo = join(dirname(fileURLToPath(import.meta.url)), '..');
const { build } = createRequire(join(repo, 'web/package.json'))('esbuild');

/** Bundles `entry` (a path) for Node and runs it; `external` packages are loaded from web/node_modules. */
export async function runBundled(entry, external = []) {
  const cache = join(repo, 'web/node_modules/.cache');
  await mkdir(cache, { recursive: true });
  const dir = await mkdtemp(join(cache, 'bench-'));
  try {
    const outfile = join(dir, 'bench.mjs');
    await build({
      entryPoints: [entry],
      bundle: true,
      platform: 'node',
      format: 'esm',
      target: 'node20',
      alias: aliases,
      external,
      outfile,
      logLevel: 'warning',
    });
    await import(pathToFileURL(outfile).href);
  } finally {
    await rm(dir, { recursive: true, force: true });
  }
}
