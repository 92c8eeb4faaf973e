// The page's import aliases, read from the "paths" of tsconfig.json, so that the type checker,
// esbuild (the page, the browser tests, the benchmarks) and vitest resolve them alike.
import { readFileSync } from 'node:fs';
import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const { paths } = JSON.parse(readFileSync(resolve(here, 'tsconfig.json'), 'utf8')).compilerOptions;

/** Alias name → absolute path; a name ending in "/*" stands for its folder and everything under it. */
export const aliases = Object.fromEntries(
  Object.entries(paths).map(([name, [target]]) => [name.replace(/\/\*$/, ''), resolve(here, target.replace(/\/\*$/, ''))]),
);
