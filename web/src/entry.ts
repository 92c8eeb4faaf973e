// The page starts here: the bridge first, then the room module, whose start holds the page's
// module loading open until it has finished.
import { ruvo } from './bridge-native';
import { init_room } from '@ruvo/room';

await init_room(ruvo);
