// Two real programs (ruvo-e2e) watching a streaming title together on their own X server, in a
// room of the real rooms server, each with a fake streaming site of its own, played through a
// scripted session by the tests' page script (native/shell/tests/watch-together-page.js). A third
// member in Node, which drives no player, hears the room's states: the room's position at any
// instant comes from them. Prints, per member, how far its video (as its streaming view reported
// it) was from the room's position, and how long an intent on Ana took to change Bia's video.
// Figures only; it never fails on them.
import { type ChildProcess, spawn } from 'node:child_process';
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { parseArgs } from 'node:util';
import { expectedMediaTime, type PlaybackState } from '@ruvo/protocol';
import type { Player } from '@ruvo/sync-core';
import { SEEK_ONLY_PARAMS } from '@ruvo/sync-core';
import { Member } from '../../web/tests/rooms/support/member';
import { startRooms, tempDb } from '../../web/tests/rooms/support/rooms-server';
import { until as untilHeld } from '../../web/tests/rooms/support/wait';

const { values: opt } = parseArgs({ options: { rounds: { type: 'string', default: '8' }, 'seek-ms': { type: 'string', default: '400' } } });
const ROUNDS = Number(opt.rounds);
/** How long the fake site's player holds the video after a seek: 400 ms is the service's player, 0 the bare element. */
const SEEK_MS = Number(opt['seek-ms']) || 0;
const repo = process.env.RUVO_REPO!;
const build = process.env.RUVO_BUILD ?? join(repo, 'build');
const shellDir = join(build, 'native/shell');
const WATCH_ID = '0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d';
/** Reports this long after the room's state changed show the change landing, not the steady state. */
const SETTLE_MS = 2000;
/** A report this close to the room's position shows that the video has landed the room's last change. */
const LANDED_MS = 1000;
const WAIT_MS = 120000;

const children: ChildProcess[] = [];
process.on('exit', () => {
  for (const c of children)
    if (c.pid)
      try {
        process.kill(-c.pid, 'SIGKILL');
      } catch {
        /* gone */
      }
});
function start(cmd: string, args: string[], env: NodeJS.ProcessEnv = process.env): ChildProcess {
  const child = spawn(cmd, args, { env, stdio: ['pipe', 'pipe', 'pipe'], detached: true });
  children.push(child);
  child.stderr!.resume();
  return child;
}
const lines = (child: ChildProcess, on: (line: string) => void) => createInterface({ input: child.stdout! }).on('line', on);
const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

const programs: Program[] = [];
/** Waits as the tests do, but ends at once, saying why, once a program has ended mid-session. */
function until<T>(what: string, check: () => T | undefined | false, timeoutMs?: number): Promise<T> {
  return untilHeld(
    what,
    () => {
      const gone = programs.find((p) => p.gone);
      if (gone) throw new Error(gone.gone);
      return check();
    },
    timeoutMs,
  );
}

/** One report of a member's video: arrival (wall clock, ms) and what the video said. */
interface Report {
  wall: number;
  t: number;
  paused: boolean;
  seeking: boolean;
  rs: number;
  advanced: boolean;
}
const moving = (r: Report | undefined) => !!r && !r.paused && !r.seeking && (r.rs >= 3 || r.advanced);

class Program {
  readonly reports: Report[] = [];
  readonly notices: string[] = [];
  /** Each stall or its end that the page told the rooms server: its time (wall clock, ms) and "stalled" or "ready". */
  readonly buffers: { wall: number; state: string }[] = [];
  readonly answers = new Map<number, unknown>();
  url = '';
  ready = false;
  trouble = '';
  private nextId = 1;
  site!: ChildProcess;
  program!: ChildProcess;
  private siteLines: string[] = [];

  /** Why the program ended before it was asked to: its exit and its last lines on stderr. */
  gone = '';
  private quitting = false;
  private stderrTail: string[] = [];

  constructor(
    readonly name: string,
    readonly user: string,
  ) {
    programs.push(this);
  }

  async startSite(folder: string): Promise<string> {
    this.site = start(process.execPath, [
      join(shellDir, 'streaming-site/streaming-site.mjs'),
      '--seek-ms',
      String(SEEK_MS),
      folder,
      join(shellDir, 'streaming-site/clip.webm'),
    ]);
    lines(this.site, (l) => this.siteLines.push(l));
    const first = await until('the streaming site', () => this.siteLines.find((l) => l.startsWith('proxy ')), WAIT_MS);
    return `http://127.0.0.1:${first.slice(6)}`;
  }

  async siteSays(word: string, answer: string): Promise<void> {
    const mark = this.siteLines.length;
    this.site.stdin!.write(word + '\n');
    await until(`the site's "${answer}"`, () => this.siteLines.slice(mark).includes(answer), WAIT_MS);
  }

  startProgram(env: NodeJS.ProcessEnv): void {
    this.program = start('/usr/bin/dbus-run-session', ['--', join(shellDir, 'ruvo-e2e')], env);
    createInterface({ input: this.program.stderr! }).on('line', (line) => {
      this.stderrTail.push(line);
      if (this.stderrTail.length > 20) this.stderrTail.shift();
    });
    // dbus-run-session ends with the program's status: 128 and the signal's number for a signal.
    this.program.once('exit', (code) => {
      if (this.quitting) return;
      const how = code !== null && code > 128 ? `signal ${code - 128}` : `status ${code}`;
      this.gone = `${this.name}'s program ended (${how}); its last lines on stderr:\n${this.stderrTail.join('\n')}`;
    });
    lines(this.program, (line) => {
      if (!line.startsWith('{')) return;
      const j = JSON.parse(line);
      if (j.s) {
        const [wall, t, paused, seeking, rs] = j.s;
        const before = this.reports.at(-1);
        const r: Report = {
          wall,
          t: Number(t) || 0,
          paused: paused === true,
          seeking: seeking === true,
          rs: Number(rs) || 0,
          advanced: false,
        };
        r.advanced = !!before && r.t > before.t && !r.seeking && !before.seeking;
        this.reports.push(r);
      } else if (j.buffer) this.buffers.push({ wall: j.buffer[0], state: j.buffer[1] });
      else if (j.url !== undefined) this.url = j.url;
      else if (j.notice !== undefined) this.notices.push(j.notice);
      else if (j.done !== undefined) this.answers.set(j.done, j.value);
      else if (j.ready) this.ready = true;
      else if (j.failed !== undefined) this.trouble = j.error;
    });
  }

  async act(action: Record<string, unknown>): Promise<any> {
    const id = this.nextId++;
    this.program.stdin!.write(JSON.stringify({ ...action, id }) + '\n');
    return until(
      `${this.name}: ${JSON.stringify(action)}`,
      () => {
        if (this.trouble) throw new Error(`${this.name}: ${this.trouble}`);
        return this.answers.has(id) && { value: this.answers.get(id) };
      },
      WAIT_MS,
    ).then((a) => a.value);
  }

  /** Closes the window as the user would, and waits for the program to end. */
  async quit(): Promise<void> {
    const ended = new Promise((r) => this.program.once('exit', r));
    this.quitting = true;
    this.program.stdin!.write(JSON.stringify({ do: 'quit', id: 0 }) + '\n');
    await Promise.race([ended, sleep(20000)]);
  }

  last(): Report | undefined {
    return this.reports.at(-1);
  }
  /** Where the video was at `wall`, from the report before it, moving on while it played. */
  at(wall: number): number | undefined {
    let i = this.reports.length - 1;
    while (i >= 0 && this.reports[i]!.wall > wall) i--;
    const r = this.reports[i];
    if (!r || wall - r.wall > 1000) return undefined;
    return moving(r) ? r.t + (wall - r.wall) / 1000 : r.t;
  }
}

/** The room as a member that drives no player hears it: every state, with its arrival. */
const idle: Player = {
  caps: { rate: false, seekLatencyMs: 0, positionAccuracyMs: 0, bufferEvents: false },
  now: () => 0,
  play() {},
  pause() {},
  seek() {},
  setRate() {},
  isActive: () => false,
  attach() {},
};

function environment(display: string, home: string, program: Program, rooms: string, proxy: string): NodeJS.ProcessEnv {
  const env: NodeJS.ProcessEnv = { ...process.env };
  for (const name of ['RUVO_ROOMS', 'RUVO_DEV_USER', 'RUVO_ROOM', 'RUVO_SRC', 'RUVO_MULTI', 'WAYLAND_DISPLAY', 'DBUS_SESSION_BUS_ADDRESS'])
    delete env[name];
  return {
    ...env,
    DISPLAY: display,
    HOME: home,
    XDG_DATA_HOME: `${home}/data`,
    XDG_CACHE_HOME: `${home}/cache`,
    XDG_CONFIG_HOME: `${home}/config`,
    GTK_A11Y: 'none',
    NO_AT_BRIDGE: '1',
    // WebKit asks the session bus for an accessibility bus unless given an address; nothing listens here.
    AT_SPI_BUS_ADDRESS: `unix:path=${home}/no-accessibility-bus`,
    RUVO_E2E_INSTANCE: `bench-${program.name}-${process.pid}`,
    GST_REGISTRY: join(tmpdir(), 'ruvo-test-gst-registry.bin'),
    RUVO_ROOMS: rooms,
    RUVO_DEV_USER: program.user,
    RUVO_E2E_PROXY: proxy,
    RUVO_E2E_SCRIPT: join(repo, 'native/shell/tests/watch-together-page.js'),
  };
}

function quantiles(values: number[]): string {
  const s = [...values].sort((a, b) => a - b);
  const q = (p: number) => s[Math.min(s.length - 1, Math.floor(p * s.length))]!;
  return `median ${q(0.5).toFixed(0)} ms, p95 ${q(0.95).toFixed(0)} ms, max ${s.at(-1)!.toFixed(0)} ms (${s.length})`;
}

const folder = await mkdtemp(join(tmpdir(), 'ruvo-watch-bench-'));
const db = await tempDb();
const rooms = await startRooms(db.path);
const xvfb = start('/usr/bin/Xvfb', ['-displayfd', '1', '-screen', '0', '1600x1000x24', '-nolisten', 'tcp', '-noreset']);
const displayLines: string[] = [];
lines(xvfb, (l) => displayLines.push(l));
const display = ':' + (await until('Xvfb', () => displayLines[0], 20000));
start('/usr/bin/openbox', ['--sm-disable'], { ...process.env, DISPLAY: display });
await sleep(500);

const ana = new Program('Ana', 'u1:Ana');
const bia = new Program('Bia', 'u2:Bia');
try {
  for (const p of [ana, bia]) {
    const home = join(folder, p.name);
    const proxy = await p.startSite(await mkdtemp(join(folder, 'site-')));
    const env = environment(display, home, p, rooms.base, proxy);
    if (p === ana) env.RUVO_MULTI = '1';
    p.startProgram(env);
  }
  await until('both programs', () => ana.ready && bia.ready, WAIT_MS);
  await ana.act({ do: 'home' });
  await bia.act({ do: 'home' });
  await ana.act({ do: 'browse' });
  const { code } = await ana.act({ do: 'open-title', tile: WATCH_ID });
  await until('the room playing', () => moving(ana.last()), WAIT_MS);
  await ana.act({ do: 'key', code: 'Space' });
  await until('the room paused', () => ana.last()?.paused, WAIT_MS);

  // Bia's invite link, started as the desktop would, goes to her running program.
  const linkEnv = environment(display, join(folder, 'Bia'), bia, rooms.base, '');
  delete linkEnv.RUVO_E2E_SCRIPT;
  delete linkEnv.RUVO_E2E_PROXY;
  const link = start('/usr/bin/dbus-run-session', ['--', join(shellDir, 'ruvo-e2e'), `ruvo://join/${code.toLowerCase()}`], linkEnv);
  await new Promise((r) => link.once('exit', r));
  await bia.act({ do: 'room', code });
  await until('Bia at the title', () => bia.url === ana.url && bia.last()?.paused, WAIT_MS);

  // The observer comes in once both members are there: the page's member list counts it.
  const observer = new Member(rooms.base, code, 'olho', idle, SEEK_ONLY_PARAMS, () => Date.now());
  const states: { wall: number; p: PlaybackState }[] = [];
  const heard = observer.client.onMessage!;
  observer.client.onMessage = (frame) => {
    heard(frame);
    if ((frame.t === 'state' || frame.t === 'welcome') && observer.client.state)
      states.push({ wall: Date.now(), p: observer.client.state });
  };
  await observer.connect();
  await until('the clock estimate', () => observer.client.clock.ready, WAIT_MS);
  const roomAt = (wall: number): number | undefined => {
    let i = states.length - 1;
    while (i >= 0 && states[i]!.wall > wall) i--;
    return i < 0 ? undefined : expectedMediaTime(states[i]!.p, wall + observer.client.clock.offset);
  };

  const sessionFrom = Date.now();
  const latency = { play: [] as number[], pause: [] as number[], seek: [] as number[] };
  /** When Bia's video first showed `change` after `from`. */
  const onBia = (from: number, change: (r: Report) => boolean) =>
    until('the change on Bia', () => bia.reports.find((r) => r.wall >= from && change(r))?.wall, WAIT_MS).then((w) => w - from);
  const inStep = () =>
    bia.reports.length > 4 && bia.reports.slice(-4).every((r) => moving(r) && Math.abs(r.t - (ana.at(r.wall) ?? -1e9)) < 0.5);
  let stallFrom = 0;
  let stallTo = 0;
  for (let round = 0; round < ROUNDS; round++) {
    const playAt: number = await ana.act({ do: 'key', code: 'Space' });
    latency.play.push(await onBia(playAt, (r) => !r.paused));
    await until('both playing', () => moving(ana.last()) && moving(bia.last()), WAIT_MS);
    await sleep(8000);
    const to = 60 + ((round * 97) % 420);
    const seekAt: number = await ana.act({ do: 'overlay-seek', to });
    latency.seek.push(await onBia(seekAt, (r) => Math.abs(r.t - to) < 1));
    await until('in step after the seek', inStep, WAIT_MS);
    await sleep(8000);
    if (round === Math.floor(ROUNDS / 2)) {
      // One stall: Bia's network hangs for media while her service page loads anew.
      const pauseAt: number = await ana.act({ do: 'key', code: 'Space' });
      latency.pause.push(await onBia(pauseAt, (r) => r.paused));
      await until('both paused', () => ana.last()?.paused && bia.last()?.paused, WAIT_MS);
      await bia.siteSays('hold', 'held');
      stallFrom = await bia.act({ do: 'reload' });
      await until(
        'Bia at the position again',
        () => (bia.last()?.wall ?? 0) > stallFrom && Math.abs(bia.last()!.t - ana.last()!.t) < 1,
        WAIT_MS,
      );
      await ana.act({ do: 'key', code: 'Space' });
      await until(
        'the room waiting and going on',
        () => ana.notices.some((n) => n.startsWith('Carregando')) && moving(ana.last()),
        WAIT_MS,
      );
      await sleep(2000);
      await bia.siteSays('release', 'released');
      await until('Bia back in step', inStep, WAIT_MS);
      stallTo = Date.now();
      await sleep(5000);
    }
    const pauseAt: number = await ana.act({ do: 'key', code: 'Space' });
    latency.pause.push(await onBia(pauseAt, (r) => r.paused));
    await until('both paused', () => ana.last()?.paused && bia.last()?.paused, WAIT_MS);
    await sleep(3000);
  }
  const sessionTo = Date.now();

  // Distance of each report from the room's position: all of them, and those of steady play:
  // SETTLE_MS after every change of the room's state, outside the stall, and once the member's
  // video has shown the change (a report within LANDED_MS of the room). A report is timed when it
  // reaches the page, which on a loaded machine can be seconds after the bridge read the video:
  // a report read before Ana's video landed a seek then counted as steady, her video a round's
  // seek (about 80 s) from the room. How long each change took to land is printed of its own.
  const changes = states.map((s) => s.wall);
  console.log(
    `session: ${((sessionTo - sessionFrom) / 60000).toFixed(1)} min, ${ROUNDS} rounds of play, seek and pause, one stall; the site's seeks held ${SEEK_MS} ms; load average ${(
      await import('node:os')
    )
      .loadavg()
      .map((l) => l.toFixed(1))
      .join(' ')}`,
  );
  for (const p of [ana, bia]) {
    const all: number[] = [];
    const steady: number[] = [];
    const signed: number[] = [];
    const landing: number[] = [];
    let change = -1;
    let landed = true;
    for (const r of p.reports) {
      if (r.wall < sessionFrom || r.wall > sessionTo) continue;
      const room = roomAt(r.wall);
      if (room === undefined) continue;
      let newest = change;
      while (newest + 1 < changes.length && changes[newest + 1]! <= r.wall) newest++;
      if (newest !== change) {
        change = newest;
        landed = false;
      }
      const gap = Math.abs(r.t - room) * 1000;
      all.push(gap);
      const stalled = r.wall >= stallFrom && r.wall <= stallTo;
      if (!landed && gap < LANDED_MS) {
        landed = true;
        if (!stalled) landing.push(r.wall - changes[change]!);
      }
      const settled = landed && !changes.some((c) => r.wall >= c && r.wall < c + SETTLE_MS);
      if (settled && !stalled) {
        steady.push(gap);
        signed.push((r.t - room) * 1000);
      }
    }
    const ahead = [...signed].sort((a, b) => a - b)[Math.floor(signed.length / 2)] ?? 0;
    console.log(
      `${p.name}, |video - room|: steady play and pauses ${quantiles(steady)}, the video ${ahead >= 0 ? 'ahead' : 'behind'} by a median ${Math.abs(ahead).toFixed(0)} ms; every report ${quantiles(all)}`,
    );
    console.log(
      `${p.name}, a change of the room's state shown by the video (within ${LANDED_MS} ms of the room) after ${quantiles(landing)}`,
    );
  }
  // Holds of the room ("Carregando" on every member's screen) and the stalls the members told
  // the server of, outside the planned stall: each one stops or may stop the whole room.
  const minutes = (sessionTo - sessionFrom - (stallTo - stallFrom)) / 60000;
  const outside = (wall: number) => wall >= sessionFrom && wall <= sessionTo && (wall < stallFrom || wall > stallTo);
  let holds = 0;
  let heldMs = 0;
  for (let i = 0; i < states.length; i++) {
    const { wall, p } = states[i]!;
    if (!outside(wall) || p.waitingFor.length === 0) continue;
    if (i === 0 || states[i - 1]!.p.waitingFor.length === 0) holds++;
    heldMs += (states[i + 1]?.wall ?? sessionTo) - wall;
  }
  const stalls = [ana, bia].map((p) => `${p.name} ${p.buffers.filter((b) => b.state === 'stalled' && outside(b.wall)).length}`);
  console.log(
    `outside the planned stall (${minutes.toFixed(1)} min): the room held ${holds} times (${(holds / minutes).toFixed(1)} a minute), ${(heldMs / 1000).toFixed(1)} s in all; stalls told the server: ${stalls.join(', ')}`,
  );
  console.log(`intent on Ana to Bia's video: play ${quantiles(latency.play)}`);
  console.log(`                                pause ${quantiles(latency.pause)}`);
  console.log(`                                 seek ${quantiles(latency.seek)}`);
  for (const p of [ana, bia]) await p.quit();
  await observer.disconnect();
} catch (error) {
  console.error(`watch-together: ${(error as Error).stack ?? error}`);
  process.exitCode = 1;
} finally {
  for (const c of children)
    if (c.pid && c.exitCode === null)
      try {
        process.kill(-c.pid, 'SIGTERM');
      } catch {
        /* gone */
      }
  await sleep(1000);
  await rooms.stop();
  await db.remove();
  await rm(folder, { recursive: true, force: true, maxRetries: 5 });
  process.exit();
}
