// The room module: the page's one start, run once per page load however often it is asked for.
// It reads the start configuration, builds the players, wires every handler, asks who is
// signed in and routes to the entry screen, home or a room.
import { newClientId } from '@ruvo/protocol';
import { Html5Player, RemoteVideoPlayer } from '@ruvo/providers';
import { SEEK_ONLY_PARAMS } from '@ruvo/sync-core';
import type { RuvoBridge } from '@ruvo/bridge';
import { isMe, takeJoin, wireAccount } from './entry/account';
import { startHbo } from './in-room/watch-alone';
import { browserEnv, newStreaming, type PageEnv, type Room } from './state/context';
import { wireCreateJoin } from './home/create-join';
import { findElements } from './shared/elements';
import { FaceCache } from './shared/faces';
import { goHome, wireHome } from './home/home';
import { wireStreaming } from './in-room/hbo-state';
import { installDialogGuard, wirePlacement } from './in-room/placement';
import { wirePlaybackKeys } from './in-room/playback-keys';
import { show } from './shared/screens';
import { wireBackgroundLights } from './shared/background-lights';
import { renderPeople } from './in-room/room-view';
import { wireChat } from './in-room/chat';
import { wireRoomControls } from './in-room/room-dialogs';
import { newTies, refreshSocial, SOCIAL_REFRESH_MS } from './social/social';
import { renderFriendsDialog, wireFriends } from './social/friends';
import { wireProfile } from './social/profile';
import { newCrop, wireCrop } from './social/crop';
import { newDiary, wireFilm } from './social/film/film';
import { openEntry, wireEntryDialog } from './social/film/entry-dialog';
import { explain, failureOf } from './shared/text';
import { enter, joinRoom } from './in-room/visit';
import { newWatchDiary, WATCH_TICK_MS, watchTick } from './social/film/watch';

/** The streaming player lands a seek this late, in milliseconds. */
const REMOTE_SEEK_LATENCY_MS = 400;
/** The streaming player's buffering counts as a stall at once. */
const REMOTE_STALL_AFTER_MS = 0;

let started: Promise<Room> | null = null;

export function init_room(bridge: RuvoBridge): Promise<Room> {
  started ??= start(bridge, document, browserEnv(window));
  return started;
}

export async function start(bridge: RuvoBridge, doc: Document, env: PageEnv): Promise<Room> {
  const el = findElements(doc);
  let room: Room | undefined;
  try {
    const cfg = await bridge.config();
    const clock = (): number => env.now();
    const faces = new FaceCache(
      (uids) => bridge.people('/v1/users', { uids }),
      () => env.wallNow(),
      () => {
        if (!room) return;
        renderPeople(room);
        if (room.el.friendsDialog.open) renderFriendsDialog(room);
      },
    );
    room = {
      doc,
      el,
      bridge,
      env,
      clientId: newClientId(),
      local: new Html5Player(el.video, undefined, clock),
      remote: new RemoteVideoPlayer((action, value) => bridge.hbo.cmd(action, value), REMOTE_SEEK_LATENCY_MS, REMOTE_STALL_AFTER_MS, clock),
      faces,
      // Called only from handlers, which run after `room` is set.
      actions: {
        goHome: (notice) => goHome(room!, notice),
        refreshSocial: () => refreshSocial(room!),
        openEntry: (entry, ask) => openEntry(room!, entry, ask),
      },
      cfg,
      me: null,
      social: null,
      ties: newTies(),
      crop: newCrop(),
      diary: newDiary(),
      watch: newWatchDiary(doc.defaultView),
      homeTimer: undefined,
      toastTimer: undefined,
      searchTimer: undefined,
      roomCards: new Map(),
      roomsFailing: false,
      createVisibility: 'public',
      visit: undefined,
      stream: newStreaming(),
      hboParams: SEEK_ONLY_PARAMS,
      roomVisibility: 'private',
      settingsVis: 'private',
    };
    installDialogGuard(room);
    wire(room);
    const me = await bridge.whoami();
    room.me = isMe(me) ? me : null;
    await route(room);
    void refreshSocial(room);
    return room;
  } catch (e) {
    // Without the start configuration or the user the page cannot go on; say so where the
    // user looks first instead of leaving the screen blank.
    show({ el } as Room, 'entry');
    el.entryError.textContent = explain(failureOf(e));
    throw e;
  }
}

function wire(room: Room): void {
  wireAccount(room);
  wireHome(room);
  wireCreateJoin(room);
  wireRoomControls(room);
  wireChat(room);
  wireFriends(room);
  wireProfile(room);
  wireCrop(room);
  wireFilm(room);
  wireEntryDialog(room);
  wireStreaming(room);
  wirePlacement(room);
  wirePlaybackKeys(room);
  wireBackgroundLights(room.doc, room.env);
  room.el.startHbo.addEventListener('click', () => startHbo(room));
  room.bridge.onJoin((code) => joinRoom(room, code));
  room.env.setInterval(() => void refreshSocial(room), SOCIAL_REFRESH_MS);
  room.env.setInterval(() => watchTick(room), WATCH_TICK_MS);
}

async function route(room: Room): Promise<void> {
  if (!room.me) return show(room, 'entry');
  const pending = await takeJoin(room);
  const code = pending ?? (typeof room.cfg.room === 'string' && room.cfg.room !== '' ? room.cfg.room : null);
  goHome(room);
  if (code) enter(room, code);
}
