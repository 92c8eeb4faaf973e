// A visit to a room: entering by code, a ticket and a socket, reconnecting after a loss with a
// growing wait, and leaving. Every asynchronous step belongs to the visit that started it and
// does nothing once that visit has ended or another has begun.
import { isObj } from '@ruvo/protocol';
import { DEFAULT_PARAMS, DEFAULT_TIMING, SyncClient } from '@ruvo/sync-core';
import { endBrowsing, renderContent, setAmbient } from './content';
import type { Room, Visit } from '../state/context';
import { remoteActive } from './placement';
import { toggleCinema } from './playback-keys';
import { endNotice, holdNotice } from '../shared/notice';
import { isOk, settled } from '../shared/reply';
import { syncPolicy } from './policy';
import { onServer, renderPeople, showRoomMeta } from './room-view';
import { show, showing } from '../shared/screens';
import { explain, failureOf, SIGN_IN_FAILURES } from '../shared/text';

const FIRST_RETRY_MS = 500;
const MAX_RETRY_MS = 8000;
/** Each wait is spread by this share either way. */
const RETRY_SPREAD = 0.2;
/**
 * A socket that has heard nothing for this long is taken as lost: a server that runs answers the
 * steady ping at least this often, while one that stopped or lost its network closes nothing.
 */
export const SILENCE_MS = DEFAULT_TIMING.pingEveryMs + 10000;
/** The server's close code for a member it removed. */
export const CLOSE_REMOVED = 4003;
/** Shown while the room's socket is lost, until one is open again. */
const RECONNECTING = 'Reconectando…';
const LEAVE_WORDS: ReadonlySet<string> = new Set(['not-found', ...SIGN_IN_FAILURES]);

/** The wait before reconnection attempt number `attempts` + 1, with `r` uniform in [0, 1). */
export function retryDelayMs(attempts: number, r: number): number {
  const base = Math.min(MAX_RETRY_MS, FIRST_RETRY_MS * 2 ** attempts);
  return base * (1 - RETRY_SPREAD + r * 2 * RETRY_SPREAD);
}

function current(room: Room, visit: Visit): boolean {
  return room.visit === visit && !visit.stopped;
}

// Asked before anyone presses "Link": the engine lets a click write to the clipboard only while
// the click is being handled, so a link that arrives after awaiting the command would be refused.
async function askInviteLink(room: Room, visit: Visit): Promise<void> {
  const answer = await settled(() => room.bridge.inviteLink(visit.code));
  if (isObj(answer) && answer.ok === true && typeof answer.url === 'string') visit.inviteLink = answer.url;
}

/** `keepHbo`: the streaming page stays in view, browsing, as when a room is made from the title open in it. */
export function enter(room: Room, code: string, keepHbo = false): void {
  const { el, env, stream } = room;
  env.clearInterval(room.homeTimer);
  room.homeTimer = undefined;
  if (room.visit) endVisit(room.visit, room);
  if (!keepHbo) {
    stream.solo = false;
    stream.shareWhenReady = false;
    stream.creating = false;
  }
  stream.loadedId = null;
  stream.browsing = keepHbo;
  el.room.classList.toggle('browsing', keepHbo);
  stream.controlsShown = false;
  stream.maskWarned = false;
  const sync = new SyncClient(
    {
      clientId: room.clientId,
      clock: () => env.now(),
      send: (raw) => {
        if (visit.ws?.readyState === WebSocket.OPEN) visit.ws.send(raw);
      },
      schedule: (fn, ms) => {
        const id = env.setTimeout(fn, ms);
        return () => env.clearTimeout(id);
      },
    },
    room.local,
    DEFAULT_PARAMS,
    DEFAULT_TIMING,
  );
  const visit: Visit = {
    code,
    stopped: false,
    attempts: 0,
    sync,
    ws: undefined,
    retryTimer: undefined,
    silenceTimer: undefined,
    permissions: [],
    participants: [],
    active: 'local',
    inviteLink: null,
  };
  room.visit = visit;
  void askInviteLink(room, visit);
  room.ties.invitedHere.clear();
  sync.onMessage = (frame) => {
    if (current(room, visit)) onServer(room, frame);
  };

  show(room, 'room');
  el.roomCode.textContent = code;
  el.roomTitle.textContent = '';
  el.roomVisibility.textContent = '';
  el.messages.replaceChildren();
  // No members until the welcome lists them: nothing is left of the room before.
  renderPeople(room);
  el.hboControls.hidden = true;
  el.hboControls.textContent = 'Legendas e áudio';
  el.report.hidden = true;
  el.settings.hidden = true;

  const hooksFor = (player: 'local' | 'remote') => ({
    stalled: () => {
      if (current(room, visit) && visit.active === player) sync.stalled();
    },
    ready: () => {
      if (current(room, visit) && visit.active === player) sync.ready();
    },
  });
  room.local.attach(hooksFor('local'));
  room.remote.attach(hooksFor('remote'));

  void connect(room, visit);
  renderContent(room, null);
}

export async function connect(room: Room, visit: Visit): Promise<void> {
  if (!current(room, visit)) return;
  const reply = await settled(() => room.bridge.ticket(visit.code));
  if (!current(room, visit)) return;
  if (!isOk(reply) || typeof reply.url !== 'string') {
    const word = failureOf(reply);
    if (LEAVE_WORDS.has(word)) leaveRoom(room, explain(word));
    else retry(room, visit);
    return;
  }
  if (isObj(reply.room)) showRoomMeta(room, reply.room.title, reply.room.visibility);

  let ws: WebSocket;
  try {
    ws = room.env.openSocket(reply.url);
  } catch {
    retry(room, visit);
    return;
  }
  visit.ws = ws;
  const mine = (): boolean => visit.ws === ws && room.visit === visit;
  const heard = (): void => {
    room.env.clearTimeout(visit.silenceTimer);
    visit.silenceTimer = room.env.setTimeout(() => {
      if (!mine() || visit.stopped) return;
      // Its close would wait for a server that does not answer: the socket is dropped unheard.
      visit.ws = undefined;
      ws.close();
      lost(room, visit);
    }, SILENCE_MS);
  };
  ws.addEventListener('open', () => {
    if (!mine() || visit.stopped) return;
    visit.attempts = 0;
    endNotice(room, RECONNECTING);
    heard();
    visit.sync.connected();
  });
  ws.addEventListener('message', (e: MessageEvent) => {
    if (!mine() || visit.stopped) return;
    heard();
    visit.sync.receive(typeof e.data === 'string' ? e.data : null);
  });
  ws.addEventListener('close', (e: CloseEvent) => {
    if (!mine()) return;
    if (visit.stopped) {
      visit.sync.disconnected();
    } else if (e.code === CLOSE_REMOVED) {
      visit.sync.disconnected();
      leaveRoom(room, 'Você foi removido desta sala.');
    } else {
      lost(room, visit);
    }
  });
}

/**
 * The room's socket is gone: say so, and until a welcome lists the members again, list only the
 * member herself, as nobody else can be known to be there.
 */
function lost(room: Room, visit: Visit): void {
  room.env.clearTimeout(visit.silenceTimer);
  visit.sync.disconnected();
  holdNotice(room, RECONNECTING);
  visit.participants = visit.participants.filter((p) => p.clientId === room.clientId);
  renderPeople(room);
  syncPolicy(room);
  retry(room, visit);
}

function retry(room: Room, visit: Visit): void {
  const wait = retryDelayMs(visit.attempts, room.env.random());
  visit.attempts += 1;
  visit.retryTimer = room.env.setTimeout(() => void connect(room, visit), wait);
}

export function endVisit(visit: Visit, room: Room): void {
  visit.stopped = true;
  endNotice(room, RECONNECTING);
  room.env.clearTimeout(visit.retryTimer);
  room.env.clearTimeout(visit.silenceTimer);
  visit.ws?.close();
  visit.sync.disconnected();
}

export function leaveRoom(room: Room, notice = ''): void {
  // A hidden webview plays on, sound and all: the title stops where the member left it.
  if (remoteActive(room) || room.stream.browsing) room.bridge.hbo.cmd('pause');
  if (room.visit) endVisit(room.visit, room);
  room.bridge.hbo.hide();
  room.el.video.pause();
  room.doc.body.classList.remove('hbo-on', 'watching');
  const { stream } = room;
  stream.solo = false;
  stream.creating = false;
  stream.shareWhenReady = false;
  setAmbient(room, null);
  endBrowsing(room);
  if (room.doc.body.classList.contains('cinema')) toggleCinema(room);
  room.actions.goHome(notice);
}

/** Enters a room from an invitation or a join link. */
export function joinRoom(room: Room, code: string): void {
  if (!room.me) return;
  if (showing(room, 'room')) {
    if (room.visit?.code === code) return;
    leaveRoom(room);
  }
  enter(room, code);
}
