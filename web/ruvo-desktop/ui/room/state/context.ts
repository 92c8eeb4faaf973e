// The room module's one state object: made by init_room and handed to every module, so that no
// module keeps state of its own. A visit's state lives in its own object, replaced on each
// entry, so that a late answer of an ended visit can tell it is stale.
import type { ClientId, Participant } from '@ruvo/protocol';
import type { Html5Player, RemoteVideoPlayer } from '@ruvo/providers';
import type { ReconcileParams, SyncClient } from '@ruvo/sync-core';
import type { ConfigReply, Me, RuvoBridge } from '@ruvo/bridge';
import type { Elements } from '../shared/elements';
import type { FaceCache } from '../shared/faces';
import type { Actions } from './actions';
import type { Crop } from './crop';
import type { Diary } from './diary';
import type { RoomCard } from './room-cards';
import type { FriendTies, SocialProfile } from './social';
import type { WatchDiary } from './watch-diary';

/** What the page takes from its surroundings; tests hand in their own clock and randomness. */
export interface PageEnv {
  setTimeout(fn: () => void, ms: number): number;
  clearTimeout(id: number | undefined): void;
  setInterval(fn: () => void, ms: number): number;
  clearInterval(id: number | undefined): void;
  /** A uniform number in [0, 1). */
  random(): number;
  /** The page's monotonic clock, in milliseconds. */
  now(): number;
  /** The wall clock, in milliseconds since the Unix epoch. */
  wallNow(): number;
  openSocket(url: string): WebSocket;
  /** Writes to the system clipboard; fails when the clipboard refuses. */
  copy(text: string): Promise<void>;
}

export function browserEnv(win: Window): PageEnv {
  return {
    setTimeout: (fn, ms) => win.setTimeout(fn, ms),
    clearTimeout: (id) => win.clearTimeout(id),
    setInterval: (fn, ms) => win.setInterval(fn, ms),
    clearInterval: (id) => win.clearInterval(id),
    random: () => Math.random(),
    now: () => win.performance.now(),
    wallNow: () => Date.now(),
    openSocket: (url) => new WebSocket(url),
    copy: (text) => win.navigator.clipboard.writeText(text),
  };
}

/** A rectangle of the page's viewport in CSS pixels, as the webview commands take it. */
export interface Rect {
  x: number;
  y: number;
  width: number;
  height: number;
}

export type ScreenName = 'entry' | 'home' | 'room';

/** One stay in a room, from `enter` to `leaveRoom` or the next `enter`. */
export interface Visit {
  readonly code: string;
  /** The visit has ended: no connection is wanted any more. */
  stopped: boolean;
  /** Reconnection attempts since the socket last opened. */
  attempts: number;
  readonly sync: SyncClient;
  ws: WebSocket | undefined;
  retryTimer: number | undefined;
  /** Ends the current socket when the server has been silent for too long. */
  silenceTimer: number | undefined;
  permissions: string[];
  participants: Participant[];
  active: 'local' | 'remote';
  /** The room's invite link once `invite_link` gave it, asked for as the visit begins. */
  inviteLink: string | null;
}

/** The streaming webview as the room screen uses it; one per page, reset by `enter`. */
export interface Streaming {
  /** The room screen serves watching alone, without a room. */
  solo: boolean;
  /** A room is being created from the open title. */
  creating: boolean;
  /** A failed creation is tried again from this instant of the page clock on. */
  createAfter: number;
  /** The open title is shared as soon as the room's welcome grants "content". */
  shareWhenReady: boolean;
  /** The webview shows the service for choosing a title. */
  browsing: boolean;
  /** The content id last opened in the webview or shared. */
  loadedId: string | null;
  /** The address the webview reported last. */
  url: string;
  /** The title address the webview went to on its own and was taken back from, last. */
  strayedTo: string | null;
  /** The webview's last report showed an open title at that address. */
  titleOpen: boolean;
  /** The service's own controls are unmasked. */
  controlsShown: boolean;
  /** The warning about visible service controls was given in this visit. */
  maskWarned: boolean;
  /** The image of the ambient light, null while off. */
  ambientUrl: string | null;
  /** The webview is hidden because a modal dialog opened. */
  steppedAside: boolean;
  /** An `hbo_open` is under way: the next address waits for its answer. */
  opening: boolean;
  /** The address to open once the one under way answers, and who waits for it. */
  queued: { url: string; answer: (reply: unknown) => void } | null;
}

export function newStreaming(): Streaming {
  return {
    solo: false,
    creating: false,
    createAfter: 0,
    shareWhenReady: false,
    browsing: false,
    loadedId: null,
    url: '',
    strayedTo: null,
    titleOpen: false,
    controlsShown: false,
    maskWarned: false,
    ambientUrl: null,
    steppedAside: false,
    opening: false,
    queued: null,
  };
}

export interface Room {
  readonly doc: Document;
  readonly el: Elements;
  readonly bridge: RuvoBridge;
  readonly env: PageEnv;
  readonly clientId: ClientId;
  readonly local: Html5Player;
  readonly remote: RemoteVideoPlayer;
  readonly faces: FaceCache;
  readonly actions: Actions;
  cfg: ConfigReply;
  me: Me | null;
  /** The signed-in user's social profile: null until it first loads, and after the account is deleted. */
  social: SocialProfile | null;
  readonly ties: FriendTies;
  readonly crop: Crop;
  readonly diary: Diary;
  readonly watch: WatchDiary;
  homeTimer: number | undefined;
  toastTimer: number | undefined;
  searchTimer: number | undefined;
  /** The room list's cards by room code, as last drawn. */
  roomCards: Map<string, RoomCard>;
  /** The last room-list request failed; its failure was shown once. */
  roomsFailing: boolean;
  createVisibility: string;
  visit: Visit | undefined;
  readonly stream: Streaming;
  hboParams: Readonly<ReconcileParams>;
  roomVisibility: string;
  settingsVis: string;
}
