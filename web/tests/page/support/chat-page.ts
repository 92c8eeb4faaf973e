// Runs inside the built page: adds chat lines with the room module's own code to the page's
// real chat list, whose handlers the page wired at start.
import { addMessage } from '../../../ruvo-desktop/ui/room/in-room/chat';
import type { Room } from '../../../ruvo-desktop/ui/room/state/context';
import { findElements } from '../../../ruvo-desktop/ui/room/shared/elements';

/** Shows the room screen and adds `count` lines, "linha 0" first. */
export function addLines(count: number): void {
  const room = { doc: document, el: findElements(document) } as Room;
  for (const id of ['entry', 'home', 'room'] as const) room.el[id].hidden = id !== 'room';
  for (let i = 0; i < count; i++) addMessage(room, 'Ana', `linha ${i}`, false);
}
