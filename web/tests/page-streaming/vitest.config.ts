// The room's streaming title in Chromium against the real rooms server: run apart from `npm
// test`, since they need the native build (RUVO_ROOMS_BIN names the program).
import { fileURLToPath } from 'node:url';
import { configDefaults, defineConfig } from 'vitest/config';
import base from '../../vitest.config';

export default defineConfig({
  ...base,
  root: fileURLToPath(new URL('../..', import.meta.url)),
  test: {
    ...base.test,
    include: ['tests/page-streaming/**/*.test.ts'],
    exclude: configDefaults.exclude,
    expect: { poll: { timeout: 10000, interval: 100 } },
    // Each file starts its own Chromium and rooms server; one at a time on a small machine.
    fileParallelism: false,
    testTimeout: 120000,
  },
});
