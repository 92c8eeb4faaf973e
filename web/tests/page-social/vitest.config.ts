// The social screens (friends, invitations, profile, diary) in Chromium against the real rooms
// server: run apart from `npm test`, since they need the native build (RUVO_ROOMS_BINARY).
import { nativeSuite } from '../support/native-suite';

export default nativeSuite('page-social', {
  // Some views change only at the profile's refresh every ten seconds.
  expect: { poll: { timeout: 20000, interval: 100 } },
  // Each file starts its own Chromium and rooms server; one at a time on a small machine.
  fileParallelism: false,
  testTimeout: 120000,
});
