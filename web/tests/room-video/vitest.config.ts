// A picked video played through a room by the real program's page: run apart from `npm test`,
// since it needs the native build (RUVO_E2E_BIN and RUVO_ROOMS_BINARY name the programs).
import { nativeSuite } from '../support/native-suite';

export default nativeSuite('room-video', { testTimeout: 300000, hookTimeout: 300000 });
