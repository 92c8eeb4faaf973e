// window.ruvo: the page's one way to the native side. Every other module calls the native
// commands and listens to the native events only through this object.
//
// The shell puts its page object on the window before any page script runs. The bridge never
// checks or converts a value: the native side reads and checks every argument itself.

import type { CommandArgs, CommandName, CommandReply, ConfigReply, Me } from './native-commands';

export type { CommandArgs, CommandName, CommandReply, ConfigReply, Me } from './native-commands';

export interface ShellEvent<T> {
  payload: T;
}

export interface PageShell {
  invoke<C extends CommandName>(cmd: C, args?: CommandArgs<C>): Promise<CommandReply<C>>;
  listen<T>(event: string, handler: (event: ShellEvent<T>) => void): Promise<() => void>;
}

export type RectArg = { x: number; y: number; width: number; height: number } | [number, number, number, number];

export interface HboStateEvent {
  state: unknown;
  url: string;
}

export interface RuvoBridge {
  config(): Promise<ConfigReply>;
  whoami(): Promise<Me | null>;
  signIn(): Promise<CommandReply<'sign_in'>>;
  signOut(): Promise<CommandReply<'sign_out'>>;
  deleteAccount(): Promise<CommandReply<'delete_account'>>;
  createRoom(mode: unknown, visibility?: unknown, title?: unknown): Promise<CommandReply<'create_room'>>;
  publicRooms(q?: unknown): Promise<CommandReply<'public_rooms'>>;
  report(code: unknown, reason: unknown): Promise<CommandReply<'report_room'>>;
  ticket(code: unknown): Promise<CommandReply<'ticket'>>;
  setFullscreen(on: unknown): void;
  people(path: unknown, body?: unknown): Promise<CommandReply<'people'>>;
  inviteLink(code: unknown): Promise<CommandReply<'invite_link'>>;
  openSite(page: unknown): void;
  takeJoin(): Promise<string | null>;
  pickImage(): Promise<CommandReply<'pick_profile_image'>>;
  uploadImage(kind: unknown): Promise<CommandReply<'upload_profile_image'>>;
  roomSettings(code: unknown, patch: { title?: unknown; visibility?: unknown } | null | undefined): Promise<CommandReply<'room_settings'>>;
  onJoin(cb: (code: string) => void): void;
  hbo: {
    open(url: unknown, rect: unknown): Promise<CommandReply<'hbo_open'>>;
    bounds(rect: unknown): void;
    hide(): void;
    show(rect: unknown): void;
    cmd(action: unknown, value?: unknown): void;
    onState(cb: (state: HboStateEvent) => void): void;
  };
}

declare global {
  interface Window {
    __RUVO_SHELL__?: PageShell;
    ruvo: RuvoBridge;
  }
}

/** Null for undefined and null; every other value, 0, false and "" included, unchanged. */
const orNull = (value: unknown): unknown => value ?? null;

export function makeBridge(shell: PageShell): RuvoBridge {
  const invoke = shell.invoke.bind(shell);
  // Sends and forgets: a failure stays unobserved and changes nothing.
  const fire = <C extends CommandName>(cmd: C, args?: CommandArgs<C>): void => {
    invoke(cmd, args).catch(() => undefined);
  };
  // The shell's listen is looked up at each subscription; the unsubscribe function is dropped,
  // so a subscription lasts as long as the page.
  const subscribe = <T>(event: string, cb: (payload: T) => void): void => {
    shell.listen<T>(event, (e) => cb(e.payload)).catch(() => undefined);
  };
  return {
    config: () => invoke('ruvo_config'),
    whoami: () => invoke('whoami'),
    signIn: () => invoke('sign_in'),
    signOut: () => invoke('sign_out'),
    deleteAccount: () => invoke('delete_account'),
    createRoom: (mode, visibility, title) => invoke('create_room', { mode, visibility, title }),
    publicRooms: (q) => invoke('public_rooms', { q }),
    report: (code, reason) => invoke('report_room', { code, reason }),
    ticket: (code) => invoke('ticket', { code }),
    setFullscreen: (on) => fire('set_fullscreen', { on }),
    people: (path, body) => invoke('people', { path, body: orNull(body) }),
    inviteLink: (code) => invoke('invite_link', { code }),
    openSite: (page) => fire('open_site', { page }),
    takeJoin: () => invoke('take_join'),
    pickImage: () => invoke('pick_profile_image'),
    uploadImage: (kind) => invoke('upload_profile_image', { kind }),
    roomSettings: (code, patch) => invoke('room_settings', { code, title: orNull(patch?.title), visibility: orNull(patch?.visibility) }),
    onJoin: (cb) => subscribe<string>('ruvo-join', cb),
    hbo: {
      open: (url, rect) => invoke('hbo_open', { url, rect }),
      bounds: (rect) => fire('hbo_bounds', { rect }),
      hide: () => fire('hbo_hide'),
      show: (rect) => fire('hbo_show', { rect }),
      cmd: (action, value) => fire('hbo_cmd', { action, value: orNull(value) }),
      onState: (cb) => subscribe<HboStateEvent>('hbo-state', cb),
    },
  };
}

// Runs before the entry module, which hands the bridge to the room module. Without the shell's
// page object this throws and the page does not start.
export const ruvo = makeBridge(window.__RUVO_SHELL__ as PageShell);
window.ruvo = ruvo;
