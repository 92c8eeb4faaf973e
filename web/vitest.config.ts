import { configDefaults, defineConfig } from 'vitest/config';
import { aliases } from './aliases.mjs';

export default defineConfig({
  resolve: {
    alias: aliases,
  },
  test: {
    include: ['src/**/*.test.ts', 'packages/**/*.test.ts', 'hbo-bridge/**/*.test.ts', 'ruvo-desktop/**/*.test.ts', 'tests/**/*.test.ts'],
    // Run by ctest against the built rooms server (tests/rooms and tests/page have their own configs).
    exclude: [...configDefaults.exclude, 'tests/rooms/**', 'tests/page/**'],
    // Browser tests start a real Chromium; give them room on a loaded machine.
    testTimeout: 30000,
    hookTimeout: 60000,
  },
});
