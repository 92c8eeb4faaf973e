// Bundles the bridge script into one classic script for the streaming webview.
// Usage: node hbo-bridge/build.mjs outfile [deployment.json]
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { bundleForWebview, defaultDeployment } from '../bundle.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const out = resolve(process.argv[2] ?? join(here, '../dist/hbo-bridge.js'));
const deployment = resolve(process.argv[3] ?? defaultDeployment);

await bundleForWebview(join(here, 'src/index.ts'), out, 'iife', deployment);
