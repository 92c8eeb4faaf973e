// The page's screens in Chromium against the real rooms server: run apart from `npm test`,
// since they need the native build (RUVO_ROOMS_BINARY names the program).
import { nativeSuite } from '../support/native-suite';

export default nativeSuite('page', {
  // The page answers through a real browser and server on a shared machine.
  expect: { poll: { timeout: 10000, interval: 100 } },
  // One file at a time: each starts its own Chromium and rooms server, and a small machine
  // running several at once makes every page wait on the others.
  fileParallelism: false,
  // Each test walks a whole scenario through two pages.
  testTimeout: 120000,
});
