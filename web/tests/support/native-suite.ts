// The vitest config of a folder of web/tests that ctest runs against the native build, apart from
// `npm test` (cmake/PageTests.cmake): the page's own config, with only that folder's tests and
// what the folder sets besides.
import { fileURLToPath } from 'node:url';
import { configDefaults, defineConfig, type UserConfig } from 'vitest/config';
import base from '../../vitest.config';

export function nativeSuite(folder: string, test: NonNullable<UserConfig['test']> = {}): UserConfig {
  return defineConfig({
    ...base,
    root: fileURLToPath(new URL('../..', import.meta.url)),
    test: {
      ...base.test,
      include: [`tests/${folder}/**/*.test.ts`],
      exclude: configDefaults.exclude,
      ...test,
    },
  });
}
