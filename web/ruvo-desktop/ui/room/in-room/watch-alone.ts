// Watching alone: the room screen without a room, the service open for choosing a title, until
// the first title opened makes a room of it.
import type { Room } from '../state/context';
import { browseHbo } from './content';
import { HBO_START_URL } from './hbo-title';
import { show } from '../shared/screens';
import { endVisit } from './visit';

/** Leaves any room and opens the service, at `url` when given. */
export function startHbo(room: Room, url?: string): void {
  const { el, stream } = room;
  room.env.clearInterval(room.homeTimer);
  room.homeTimer = undefined;
  if (room.visit) endVisit(room.visit, room);
  room.visit = undefined;
  stream.solo = true;
  stream.creating = false;
  stream.shareWhenReady = false;
  stream.createAfter = 0;
  stream.loadedId = null;
  show(room, 'room');
  el.roomTitle.textContent = 'HBO Max';
  el.roomCode.textContent = '—';
  el.roomVisibility.textContent = '';
  el.messages.replaceChildren();
  el.people.replaceChildren();
  el.inviteFriends.replaceChildren();
  el.settings.hidden = true;
  el.report.hidden = true;
  el.hboControls.hidden = true;
  void browseHbo(room, url ?? HBO_START_URL);
}
