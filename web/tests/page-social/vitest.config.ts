// The social screens (friends, invitations, profile, diary) in Chromium against the real rooms
// server: run apart from `npm test`, since they need the native build (RUVO_ROOMS_BIN).
import { fileURLToPath } from 'node:url';
import { configDefaults, defineConfig } from 'vitest/config';
import base from '../../vitest.config';

export default defineConfig({
  ...base,
  root: fileURLToPath(new URL('../..', import.meta.url)),
  test: {
    ...base.test,
    include: ['tests/page-social/**/*.test.ts'],
    exclude: configDefaults.exclude,
    // Some views change only at the profile's refresh every ten seconds.
    expect: { poll: { timeout: 20000, interval: 100 } },
    // Each file starts its own Chromium and rooms server; one at a time on a small machine.
    fileParallelism: false,
    testTimeout: 120000,
  },
});
