// The page's screens in Chromium against the real rooms server: run apart from `npm test`,
// since they need the native build (RUVO_ROOMS_BIN names the program).
import { fileURLToPath } from 'node:url';
import { configDefaults, defineConfig } from 'vitest/config';
import base from '../../vitest.config';

export default defineConfig({
  ...base,
  root: fileURLToPath(new URL('../..', import.meta.url)),
  test: {
    ...base.test,
    include: ['tests/page/**/*.test.ts'],
    exclude: configDefaults.exclude,
    // The page answers through a real browser and server on a shared machine.
    expect: { poll: { timeout: 10000, interval: 100 } },
    // One file at a time: each starts its own Chromium and rooms server, and a small machine
    // running several at once makes every page wait on the others.
    fileParallelism: false,
    // Each test walks a whole scenario through two pages.
    testTimeout: 120000,
  },
});
