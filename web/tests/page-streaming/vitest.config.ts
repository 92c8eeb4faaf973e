// The room's streaming title in Chromium against the real rooms server: run apart from `npm
// test`, since they need the native build (RUVO_ROOMS_BINARY names the program).
import { nativeSuite } from '../support/native-suite';

export default nativeSuite('page-streaming', {
  expect: { poll: { timeout: 10000, interval: 100 } },
  // Each file starts its own Chromium and rooms server; one at a time on a small machine.
  fileParallelism: false,
  testTimeout: 120000,
});
