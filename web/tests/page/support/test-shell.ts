// Stands in for the desktop program's command channel in page tests: the page's shell object
// forwards every command to this object in Node, which answers it as the native command does,
// against the real rooms server with the development credential. Tests replace single
// commands to feed the page replies the real server never gives.
import { readFile, stat } from 'node:fs/promises';
import type { CommandName } from '@ruvo/bridge';
import deployment from '@ruvo/deployment';

export interface DevUser {
  uid: string;
  name: string;
}

type Json = Record<string, unknown>;
export type Handler = (args: Json) => unknown | Promise<unknown>;

const TICKET_CODE = /^[0-9A-Z]{8}$/;
const ROOM_CODE = /^[0-9A-Za-z]{8}$/;
/** The social paths read with GET when the page sends no body. */
const READ_PATHS: ReadonlySet<string> = new Set(['/v1/feed', '/v1/film', '/v1/me']);

/** The largest profile image the commands take, in bytes. */
const MAX_IMAGE_BYTES = 20 * 1024 * 1024;

/** The first `n` characters (code points) of a text. */
const firstChars = (text: string, n: number): string => [...text].slice(0, n).join('');

/** The application/x-www-form-urlencoded bytes of a text. */
const formEncode = (text: string): string => new URLSearchParams({ v: text }).toString().slice(2);

export class TestShell {
  /** Every command the page sent, with its arguments, in order. */
  readonly calls: { cmd: CommandName; args: Json }[] = [];
  /** Every command answered, in the order of the answers: what the page has been told so far. */
  readonly answered: { cmd: CommandName; args: Json }[] = [];
  readonly overrides = new Map<CommandName, Handler>();
  pendingJoin: string | null = null;
  /** What `sign_in` answers; by default it signs `signInAs` in. */
  signInAs: DevUser | null = null;
  /** The file the next image pick chooses, as the user would in the file dialog; null cancels it. */
  pickable: string | null = null;
  /** The picked file, held between the pick and the upload as the program holds it. */
  private picked: string | null = null;

  constructor(
    /** The rooms server, "http://127.0.0.1:port"; changes when a test restarts it. */
    public base: string,
    public user: DevUser | null,
    public startRoom = '',
  ) {}

  /**
   * Holds the next call of `cmd` until the answered function is called; then that call goes on
   * as usual (and is counted again, as a call made then).
   */
  holdNext(cmd: CommandName): () => void {
    let release: () => void = () => {};
    const gate = new Promise<void>((resolve) => (release = resolve));
    this.overrides.set(cmd, async (args) => {
      this.overrides.delete(cmd);
      await gate;
      return this.invoke(cmd, args);
    });
    return release;
  }

  /**
   * Holds back the answer to the next call of `cmd` that `matches`: the call reaches the rooms
   * server at once, and its answer reaches the page only once released. `served` settles when the
   * server has answered, so that what happens next is newer than that answer.
   */
  holdAnswer(cmd: CommandName, matches: (args: Json) => boolean): { served: Promise<void>; release: () => void } {
    let release: () => void = () => {};
    let served: () => void = () => {};
    const gate = new Promise<void>((resolve) => (release = resolve));
    const answered = new Promise<void>((resolve) => (served = resolve));
    this.overrides.set(cmd, async (args) => {
      if (!matches(args)) return this.answer(cmd, args);
      this.overrides.delete(cmd);
      const answer = await this.answer(cmd, args);
      served();
      await gate;
      return answer;
    });
    return { served: answered, release };
  }

  async invoke(cmd: CommandName, args: Json): Promise<unknown> {
    this.calls.push({ cmd, args });
    const override = this.overrides.get(cmd);
    const answer = await (override ? override(args) : this.answer(cmd, args));
    this.answered.push({ cmd, args });
    return answer;
  }

  private async answer(cmd: CommandName, args: Json): Promise<unknown> {
    switch (cmd) {
      case 'ruvo_config':
        return { room: this.startRoom, lab: false, src: '' };
      case 'whoami':
        return this.me();
      case 'sign_in':
        if (!this.signInAs) return { ok: false, error: 'timeout' };
        this.user = this.signInAs;
        return { ok: true, user: this.me() };
      case 'sign_out':
        this.user = null;
        return true;
      case 'take_join': {
        const code = this.pendingJoin;
        this.pendingJoin = null;
        return code;
      }
      case 'create_room':
        return this.createRoom(args);
      case 'ticket':
        return this.ticket(args);
      case 'public_rooms':
        return this.publicRooms(args);
      case 'report_room':
        if (!ROOM_CODE.test(String(args.code))) return fail('code');
        return this.post(`/v1/rooms/${args.code}/report`, { reason: firstChars(String(args.reason), 300) }, () => ({}));
      case 'room_settings':
        return this.roomSettings(args);
      case 'delete_account':
        return this.deleteAccount();
      case 'people':
        return this.people(String(args.path), args.body);
      case 'pick_profile_image':
        return this.pickImage();
      case 'upload_profile_image':
        return this.uploadImage(args.kind);
      case 'invite_link':
        return /^[0-9A-Za-z]{8}$/.test(String(args.code)) ? { ok: true, url: `${deployment.site_origin}/j/${args.code}` } : fail('code');
      case 'hbo_open':
        return { ok: true };
      case 'open_site':
      case 'set_fullscreen':
      case 'hbo_bounds':
      case 'hbo_show':
      case 'hbo_hide':
      case 'hbo_cmd':
        return null;
      default:
        throw new Error(`Command ${cmd} not found`);
    }
  }

  /** How many times the page sent `cmd`. */
  count(cmd: CommandName): number {
    return this.calls.filter((c) => c.cmd === cmd).length;
  }

  private me(): Json | null {
    return this.user ? { uid: `dev-${this.user.uid}`, name: this.user.name, dev: true } : null;
  }

  private headers(): Record<string, string> {
    // Header values go out byte for byte as Latin-1: spell the name's UTF-8 bytes that way.
    const credential = Buffer.from(`dev:${this.user!.uid}:${this.user!.name}`, 'utf8').toString('latin1');
    return { Authorization: `Bearer ${credential}`, 'Content-Type': 'application/json' };
  }

  /** The server's response, or the shell's failure when the request could not be sent. */
  private async send(url: string, init: RequestInit): Promise<Response | Json> {
    try {
      return await fetch(url, init);
    } catch {
      return fail(`error sending request for url (${url})`);
    }
  }

  /** An authorised POST: `pick` makes the success reply from the server's 200 body. */
  private async post(path: string, body: unknown, pick: (value: Json) => Json, accepted = 200): Promise<unknown> {
    if (!this.user) return fail('signed-out');
    const url = this.base + path;
    const res = await this.send(url, { method: 'POST', headers: this.headers(), body: JSON.stringify(body) });
    if (!(res instanceof Response)) return res;
    const value = await res.json().catch(() => ({}));
    const obj = asObject(value);
    if (res.status !== accepted) return fail(typeof obj.error === 'string' ? obj.error : 'http');
    return { ...pick(obj), ok: true };
  }

  private async people(path: string, body: unknown): Promise<unknown> {
    if (body !== null && body !== undefined) return this.post(path, body, (value) => value);
    if (!READ_PATHS.has(path.split('?')[0]!)) return this.post(path, {}, (value) => value);
    if (!this.user) return fail('signed-out');
    const url = this.base + path;
    const res = await this.send(url, { headers: this.headers() });
    if (!(res instanceof Response)) return res;
    if (res.status < 200 || res.status > 299) return fail(`http-${res.status}`);
    const value = await res.json().catch(() => ({}));
    return { ...asObject(value), ok: true };
  }

  private async pickImage(): Promise<unknown> {
    if (this.pickable === null) return fail('cancel');
    const size = await stat(this.pickable).then(
      (s) => s.size,
      () => 0,
    );
    if (size > MAX_IMAGE_BYTES) return fail('too-big');
    this.picked = this.pickable;
    // The program's asset host serves the file itself; a data address of its bytes shows the same.
    const bytes = await readFile(this.picked);
    return { ok: true, preview: `data:application/octet-stream;base64,${bytes.toString('base64')}` };
  }

  private async uploadImage(kind: unknown): Promise<unknown> {
    if (kind !== 'avatar' && kind !== 'banner') return fail('kind');
    const path = this.picked;
    this.picked = null;
    if (path === null) return fail('nothing-picked');
    let bytes: Buffer;
    try {
      bytes = await readFile(path);
    } catch {
      return fail('read');
    }
    if (bytes.length > MAX_IMAGE_BYTES) return fail('too-big');
    if (!this.user) return fail('signed-out');
    const url = `${this.base}/v1/me/image?kind=${kind}`;
    const headers = { ...this.headers(), 'Content-Type': 'application/octet-stream' };
    const res = await this.send(url, { method: 'POST', headers, body: new Uint8Array(bytes) });
    if (!(res instanceof Response)) return res;
    const value = await res.json().catch(() => ({}));
    const obj = asObject(value);
    if (res.status < 200 || res.status > 299) return fail(typeof obj.error === 'string' ? obj.error : 'http');
    return { ok: true, url: obj.url ?? null };
  }

  /** The development user has no identity account: only the rooms server's data goes. */
  private async deleteAccount(): Promise<unknown> {
    const reply = await this.post('/v1/me/delete', {}, () => ({}));
    if ((reply as Json).ok === true) this.user = null;
    return reply;
  }

  private createRoom(args: Json): Promise<unknown> {
    const body = {
      mode: args.mode === 'group' ? 'group' : 'intimate',
      title: firstChars(typeof args.title === 'string' ? args.title : '', 80),
      visibility: args.visibility === 'public' ? 'public' : 'private',
    };
    return this.post('/v1/rooms', body, (v) => ({ code: v.code ?? null, title: v.title ?? null, visibility: v.visibility ?? null }), 201);
  }

  private async ticket(args: Json): Promise<unknown> {
    if (!TICKET_CODE.test(String(args.code))) return fail('code');
    return this.post(`/v1/rooms/${args.code}/ticket`, {}, (v) => ({
      url: `${this.base.replace('http', 'ws')}${typeof v.ws === 'string' ? v.ws : ''}?ticket=${formEncode(typeof v.ticket === 'string' ? v.ticket : '')}`,
      room: v.room ?? null,
    }));
  }

  private async publicRooms(args: Json): Promise<unknown> {
    if (!this.user) return fail('signed-out');
    const q = firstChars(typeof args.q === 'string' ? args.q : '', 80);
    const url = `${this.base}/v1/rooms/public?q=${formEncode(q)}`;
    const res = await this.send(url, { headers: this.headers() });
    if (!(res instanceof Response)) return res;
    if (res.status < 200 || res.status > 299) return fail(`http-${res.status}`);
    const value = await res.json().catch(() => undefined);
    if (value === undefined) return { ok: true, rooms: [] };
    return { ok: true, rooms: typeof value === 'object' && value !== null && 'rooms' in value ? value.rooms : null };
  }

  private roomSettings(args: Json): Promise<unknown> {
    if (!ROOM_CODE.test(String(args.code))) return Promise.resolve(fail('code'));
    const body: Json = {};
    if (typeof args.title === 'string') body.title = firstChars(args.title, 80);
    if (args.visibility === 'public' || args.visibility === 'private') body.visibility = args.visibility;
    return this.post(`/v1/rooms/${args.code}/settings`, body, (v) => ({ title: v.title ?? null, visibility: v.visibility ?? null }));
  }
}

function fail(error: string): Json {
  return { ok: false, error };
}

/** `value` when it is a JSON object, else an empty one. */
function asObject(value: unknown): Json {
  return typeof value === 'object' && value !== null && !Array.isArray(value) ? (value as Json) : {};
}
