// The page's video in both engines: run apart from `npm test`, since the real program's engine
// needs the native build (RUVO_E2E_BIN names it).
import { nativeSuite } from '../support/native-suite';

export default nativeSuite('engine');
