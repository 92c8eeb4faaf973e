// Bundles the bridge script into one classic script for the streaming webview.
// Usage: node hbo-bridge/build.mjs outfile [deployment.json]
import { build } from 'esbuild';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { aliases } from '../aliases.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const out = resolve(process.argv[2] ?? join(here, '../dist/hbo-bridge.js'));
const deployment = resolve(process.argv[3] ?? join(here, '../../deployment.json'));

await build({
  entryPoints: [join(here, 'src/index.ts')],
  bundle: true,
  format: 'iife',
  target: 'es2022',
  minify: true,
  legalComments: 'none',
  alias: { ...aliases, '@ruvo/deployment': deployment },
  outfile: out,
  logLevel: 'warning',
});
