// The page's video in both engines: run apart from `npm test`, since the real program's engine
// needs the native build (RUVO_E2E_BIN names it).
import { fileURLToPath } from 'node:url';
import { configDefaults, defineConfig } from 'vitest/config';
import base from '../../vitest.config';

export default defineConfig({
  ...base,
  root: fileURLToPath(new URL('../..', import.meta.url)),
  test: {
    ...base.test,
    include: ['tests/engine/**/*.test.ts'],
    exclude: configDefaults.exclude,
  },
});
