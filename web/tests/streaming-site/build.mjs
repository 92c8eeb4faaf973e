// Bundles the fake streaming site's server into one Node program, with the service's page
// script beside it. Usage: node build.mjs <outdir> [deployment.json]
import { build } from 'esbuild';
import { copyFile, mkdir } from 'node:fs/promises';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const out = resolve(process.argv[2] ?? join(here, 'dist'));
const deployment = resolve(process.argv[3] ?? join(here, '../../../deployment.json'));

await mkdir(out, { recursive: true });
await build({
  entryPoints: [join(here, 'serve.ts')],
  bundle: true,
  platform: 'node',
  format: 'esm',
  target: 'node18',
  alias: { '@ruvo/deployment': deployment },
  outfile: join(out, 'streaming-site.mjs'),
  logLevel: 'warning',
});
await copyFile(join(here, 'service.js'), join(out, 'service.js'));
