// One way to bundle a script that runs in a webview: minified ES2022 with the page's import
// aliases and the deployment values the build was configured with.
import { build } from 'esbuild';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { aliases } from './aliases.mjs';

/** The repository's deployment values, for a bundle made outside the CMake build. */
export const defaultDeployment = join(dirname(fileURLToPath(import.meta.url)), '../deployment.json');

/** Bundles `entry` into `outfile` as `format` ('esm' or 'iife') with the deployment values of the JSON file `deployment`. */
export function bundleForWebview(entry, outfile, format, deployment) {
  return build({
    entryPoints: [entry],
    bundle: true,
    format,
    target: 'es2022',
    minify: true,
    legalComments: 'none',
    alias: { ...aliases, '@ruvo/deployment': deployment },
    outfile,
    logLevel: 'warning',
  });
}
