import { configDefaults, defineConfig } from 'vitest/config';
import { aliases } from './aliases.mjs';

export default defineConfig({
  resolve: {
    alias: aliases,
  },
  test: {
    include: ['src/**/*.test.ts', 'packages/**/*.test.ts', 'hbo-bridge/**/*.test.ts', 'ruvo-desktop/**/*.test.ts', 'tests/**/*.test.ts'],
    // Run by ctest against the native build (tests/rooms, tests/page and tests/engine have their own configs).
    exclude: [
      ...configDefaults.exclude,
      'tests/rooms/**',
      'tests/page/**',
      'tests/page-streaming/**',
      'tests/page-social/**',
      'tests/engine/**',
      'tests/room-video/**',
    ],
    // Browser tests start a real Chromium and encode their clips with ffmpeg; give them room on a loaded
    // or two-core machine.
    testTimeout: 30000,
    hookTimeout: 180000,
  },
});
