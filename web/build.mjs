// Bundles the page into dist/: index.html, app.js (one bundle of the page modules), style.css and
// the page's own fonts in fonts/.
// Usage: node build.mjs [outdir] [deployment.json]; the build passes the deployment values it was
// configured with, so the page and the native program always agree on them.
import { copyFile, mkdir } from 'node:fs/promises';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { bundleForWebview, defaultDeployment } from './bundle.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const out = resolve(process.argv[2] ?? join(here, 'dist'));
const deployment = resolve(process.argv[3] ?? defaultDeployment);

await mkdir(out, { recursive: true });
await bundleForWebview(join(here, 'src/entry.ts'), join(out, 'app.js'), 'esm', deployment);
await copyFile(join(here, 'index.html'), join(out, 'index.html'));
await copyFile(join(here, 'style.css'), join(out, 'style.css'));

// The faces style.css names: Inter and Cormorant Garamond, each weight in one variable file, for
// Latin and Latin Extended.
const FONTS = {
  '@fontsource-variable/inter': ['inter-latin-wght-normal', 'inter-latin-ext-wght-normal'],
  '@fontsource-variable/cormorant-garamond': [
    'cormorant-garamond-latin-wght-normal',
    'cormorant-garamond-latin-ext-wght-normal',
    'cormorant-garamond-latin-wght-italic',
    'cormorant-garamond-latin-ext-wght-italic',
  ],
};
await mkdir(join(out, 'fonts'), { recursive: true });
for (const [pkg, files] of Object.entries(FONTS)) {
  for (const file of files) await copyFile(join(here, 'node_modules', pkg, 'files', `${file}.woff2`), join(out, 'fonts', `${file}.woff2`));
}
