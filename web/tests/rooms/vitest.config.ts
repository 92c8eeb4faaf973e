// The tests against the real rooms server: run apart from `npm test`, since they need the
// native build (RUVO_ROOMS_BINARY names the program).
import { nativeSuite } from '../support/native-suite';

export default nativeSuite('rooms');
