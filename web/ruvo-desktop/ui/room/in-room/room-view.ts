// What the room screen shows of the server's frames: members, their roles, notices and the
// lines that say who did what. The sync client has already applied the playback.
import { isObj, type Participant, type PlaybackState, type ServerFrame, type StateCause } from '@ruvo/protocol';
import { addMessage, addSystem } from './chat';
import { friendButton, renderInviteFriends } from '../social/friends';
import { renderContent, shareCurrent } from './content';
import type { Room } from '../state/context';
import { canChoose, syncPolicy } from './policy';
import { toast } from '../shared/notice';
import { textOf } from '../shared/text';

/** How long the notice naming the members the room waits for stays, in milliseconds. */
const WAITING_NOTICE_MS = 10000;

const VERBS: Readonly<Record<string, string>> = {
  'intent.play': 'deu play',
  'intent.pause': 'pausou',
  'intent.seek': 'mudou a cena',
  'intent.content': 'escolheu o que assistir',
};

export function onServer(room: Room, frame: ServerFrame): void {
  const visit = room.visit;
  if (!visit) return;
  const d = frame.d;
  switch (frame.t) {
    case 'welcome': {
      const you = isObj(d.you) ? d.you : {};
      visit.permissions = Array.isArray(you.permissions) ? you.permissions.filter((p) => typeof p === 'string') : [];
      visit.participants = participantsOf(d.participants);
      renderPeople(room);
      syncPolicy(room);
      onPlayback(room, d.playback as PlaybackState);
      const host = you.role === 'host';
      room.el.report.hidden = host;
      room.el.settings.hidden = !host;
      // A room made from the title open while watching alone: share it, playing, once allowed.
      if (room.stream.shareWhenReady && canChoose(room)) {
        room.stream.shareWhenReady = false;
        shareCurrent(room, true);
      }
      break;
    }
    case 'state':
      onPlayback(room, d.playback as PlaybackState, isObj(d.cause) ? (d.cause as unknown as StateCause) : undefined);
      break;
    case 'presence':
      visit.participants = participantsOf(d.participants);
      renderPeople(room);
      syncPolicy(room);
      break;
    case 'chat':
      addMessage(room, nameOf(room, textOf(d.from)), textOf(d.text), d.from === room.clientId);
      break;
    case 'denied':
      toast(room, d.reason === 'permission' ? 'Só o anfitrião pode fazer isso.' : 'Não deu certo. Tente de novo.');
      break;
    case 'error':
      toast(room, textOf(d.message));
      break;
  }
}

/** The members as the server listed them; entries of the wrong shape are left out. */
function participantsOf(value: unknown): Participant[] {
  if (!Array.isArray(value)) return [];
  return value.filter(isObj).map((p) => ({
    clientId: textOf(p.clientId),
    uid: textOf(p.uid),
    name: textOf(p.name),
    role: textOf(p.role),
    buffering: p.buffering === true,
  }));
}

export function onPlayback(room: Room, p: PlaybackState, cause?: StateCause): void {
  renderContent(room, isObj(p.content) ? p.content : null);
  if (p.waitingFor.length > 0) {
    const names = p.waitingFor.map((id) => nameOf(room, textOf(id)));
    toast(room, `Carregando: ${names.join(', ')}`, WAITING_NOTICE_MS);
    return;
  }
  if (!cause || cause.by === room.clientId || typeof cause.kind !== 'string') return;
  const verb = VERBS[cause.kind];
  if (verb) addSystem(room, `${nameOf(room, textOf(cause.by))} ${verb}`);
}

export function nameOf(room: Room, clientId: string): string {
  const p = room.visit?.participants.find((m) => m.clientId === clientId);
  return p ? room.faces.nameOf(p.uid, p.name) : 'alguém';
}

export function showRoomMeta(room: Room, title: unknown, visibility: unknown): void {
  room.roomVisibility = textOf(visibility);
  room.el.roomTitle.textContent = textOf(title);
  room.el.roomVisibility.textContent = visibility === 'public' ? 'Pública' : 'Privada';
}

export function renderPeople(room: Room): void {
  const visit = room.visit;
  if (!visit) return;
  const doc = room.doc;
  const rows = doc.createDocumentFragment();
  for (const p of visit.participants) {
    const li = doc.createElement('li');
    const name = room.faces.nameOf(p.uid, p.name) + (p.clientId === room.clientId ? ' (você)' : '');
    li.append(room.faces.faceEl(doc, p.uid, p.name), doc.createTextNode(name));
    if (p.role === 'host') {
      const role = doc.createElement('span');
      role.className = 'role';
      role.textContent = '· anfitrião';
      li.append(' ', role);
    }
    if (p.buffering) li.classList.add('waiting');
    const add = friendButton(room, p);
    if (add) li.append(add);
    rows.append(li);
  }
  room.el.people.replaceChildren(rows);
  // Before the welcome lists anyone, the member herself is the one the page knows is there.
  room.el.count.textContent = String(Math.max(1, visit.participants.length));
  renderInviteFriends(room);
  void room.faces.ensure(visit.participants.map((p) => p.uid));
}
