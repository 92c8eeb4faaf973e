// Bundles a page module for the browser at test time.
import { build } from 'esbuild';
import { aliases } from '../../../aliases.mjs';

/** One classic script that puts the module's exports on `window[globalName]`. */
export async function bundleForPage(entry: string, globalName: string): Promise<string> {
  const result = await build({
    entryPoints: [entry],
    bundle: true,
    format: 'iife',
    globalName,
    target: 'es2022',
    write: false,
    alias: aliases,
    logLevel: 'silent',
  });
  return result.outputFiles[0]!.text;
}
