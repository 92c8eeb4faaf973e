// Two real programs (ruvo-e2e) in one room of the real rooms server, each playing the same clip
// from a loopback server in the page's own video element; a third member, a page-side sync
// client in Node, plays, seeks and pauses the room on a fixed script, and one program's link
// stops for a while. Prints how far apart the two programs' currentTimes are. Figures only.
import { mkdtemp, readFile, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { parseArgs } from 'node:util';
import { expectedMediaTime, type PlaybackState } from '@ruvo/protocol';
import { DEFAULT_PARAMS } from '@ruvo/sync-core';
import { makeClip } from '../../web/tests/browser/support/clip';
import { startMediaServer } from '../../web/tests/browser/support/media-server';
import { startNullSink } from '../../web/tests/engine/support/pulse';
import { loopbackCert } from '../../web/tests/engine/support/tls';
import { launchInProgram, type RunningPage } from '../../web/tests/engine/support/webkit';
import { createRoom, Member, pageClock } from '../../web/tests/rooms/support/member';
import { startRooms, tempDb } from '../../web/tests/rooms/support/rooms-server';
import { SimVideo } from '../../web/tests/rooms/support/sim-video';
import { until } from '../../web/tests/rooms/support/wait';

const { values: opt } = parseArgs({ options: { pulse: { type: 'boolean', default: false } } });

const CLIP_SEC = 60;
/** Bia's copy stops arriving from this point of the clip on until the script lets it go on. */
const HELD_FROM_SEC = 40;
/** Samples this long after a state of the room arrived count as settling, not steady. */
const SETTLE_MS = 2000;
/**
 * A state reaches the programs up to this long before or after the third member: samples this
 * close before the next state are not steady either.
 */
const STATE_REACH_MS = 500;
/** How long Bia's link stops. */
const LINK_STOP_MS = 4000;
/** The script: seconds from its start, and what the third member does. */
const SCRIPT: [number, string, (c: Member['client']) => void, boolean?][] = [
  [0, 'play from 0', (c) => c.play()],
  [8, 'seek to 20 while playing', (c) => c.seek(20)],
  [14, 'pause', (c) => c.pause()],
  [17, 'seek to 30 while paused', (c) => c.seek(30)],
  [20, 'play', (c) => c.play()],
  [26, `seek to 45 while playing: Bia's link stops for ${LINK_STOP_MS / 1000} s`, (c) => c.seek(45), true],
  [40, 'pause', (c) => c.pause()],
];
const SCRIPT_END_SEC = 44;

interface Sample {
  w: number;
  t: number;
  paused: boolean;
  rs: number;
  seeking: boolean;
}

const wall = (): number => performance.timeOrigin + performance.now();

function percentile(sorted: number[], q: number): number {
  if (sorted.length === 0) return Number.NaN;
  return sorted[Math.min(sorted.length - 1, Math.ceil(q * sorted.length) - 1)]!;
}

/** Bia's position at wall instant `w`, read between her two samples around it; none across a gap. */
function positionAt(samples: Sample[], w: number): number | undefined {
  let hi = samples.findIndex((s) => s.w >= w);
  if (hi <= 0) return undefined;
  const a = samples[hi - 1]!;
  const b = samples[hi]!;
  if (b.w - a.w > 200) return undefined;
  return a.t + ((b.t - a.t) * (w - a.w)) / (b.w - a.w || 1);
}

const dir = await mkdtemp(join(tmpdir(), 'ruvo-page-video-'));
const db = await tempDb();
const rooms = await startRooms(db.path);
const [cert, clipPath] = await Promise.all([loopbackCert(dir), makeClip(dir, CLIP_SEC, true)]);
const clip = await readFile(clipPath);
const media = await startMediaServer(cert);
media.media('/ana.webm', clip);
media.media('/bia.webm', clip, Math.floor((clip.length * HELD_FROM_SEC) / CLIP_SEC));
const sink = opt.pulse ? await startNullSink() : undefined;
const programs: RunningPage[] = [];
let controller: Member | undefined;
try {
  const code = await createRoom(rooms.base, 'ctl', 'intimate');
  const samples: Record<string, Sample[]> = { ana: [], bia: [] };
  const ready: Record<string, boolean> = {};
  const failures: string[] = [];
  const script = await readFile(join(process.env.RUVO_REPO!, 'bench/page-video/page.js'), 'utf8');
  for (const name of ['ana', 'bia']) {
    const onLine = (line: string): void => {
      if (!line.startsWith('{')) return;
      const report = JSON.parse(line) as Partial<Sample> & { ready?: number; failure?: string };
      if (report.failure) failures.push(`${name}: ${report.failure}`);
      else if (report.ready !== undefined) ready[name] = true;
      else samples[name]!.push(report as Sample);
    };
    const page = `window.bench = ${JSON.stringify({ clip: `${media.origin}/${name}.webm`, seconds: 600 })};\n${script}`;
    const env: Record<string, string> = {
      RUVO_E2E_CERT: cert.certPath,
      RUVO_ROOMS: rooms.base,
      RUVO_DEV_USER: `${name}:${name === 'ana' ? 'Ana' : 'Bia'}`,
      RUVO_ROOM: code,
      RUVO_MULTI: '1',
      PULSE_SERVER: sink?.server ?? 'unix:/nonexistent',
    };
    const running = await launchInProgram(page, env, 900000, onLine);
    running.finished.catch(() => {});
    programs.push(running);
  }
  await until('both programs to load the clip', () => failures.length > 0 || (ready.ana && ready.bia), 180000, 100);
  if (failures.length > 0) throw new Error(failures.join('\n'));

  const clock = pageClock();
  controller = new Member(rooms.base, code, 'ctl', new SimVideo(clock, 150), DEFAULT_PARAMS, clock);
  await controller.connect();
  await until('the third member synced', () => controller!.client.clock.ready, 10000, 50);
  const states: { w: number; p: PlaybackState }[] = [];
  let seenFrames = 0;
  const watchStates = setInterval(() => {
    for (const f of controller!.frames.slice(seenFrames)) if (f.t === 'state') states.push({ w: wall(), p: f.d.playback as PlaybackState });
    seenFrames = controller!.frames.length;
  }, 10);

  // The server's clock is this machine's monotonic clock, as is the third member's.
  const serverMinusWall = controller.client.serverNow() - wall();
  const start = wall();
  const actions: { w: number; what: string }[] = [];
  for (const [at, what, act, stopsLink] of SCRIPT) {
    await new Promise((resolve) => setTimeout(resolve, Math.max(0, start + at * 1000 - wall())));
    actions.push({ w: wall(), what });
    act(controller.client);
    if (stopsLink) setTimeout(() => media.release('/bia.webm'), LINK_STOP_MS);
  }
  await new Promise((resolve) => setTimeout(resolve, Math.max(0, start + SCRIPT_END_SEC * 1000 - wall())));
  clearInterval(watchStates);
  if (failures.length > 0) throw new Error(failures.join('\n'));

  // Every Ana sample within the script, against Bia's position at the same wall instant.
  const rows: Record<'steady moving' | 'steady paused' | 'waiting for Bia' | 'whole script', number[]> = {
    'steady moving': [],
    'steady paused': [],
    'waiting for Bia': [],
    'whole script': [],
  };
  for (const a of samples.ana!) {
    if (a.w < start || a.w > start + SCRIPT_END_SEC * 1000) continue;
    const b = positionAt(samples.bia!, a.w);
    if (b === undefined) continue;
    const diff = Math.abs(a.t - b) * 1000;
    rows['whole script'].push(diff);
    const last = states.filter((s) => s.w <= a.w).at(-1);
    if (!last) continue;
    // While the room waits, the stalled member stands where its media ran out.
    if (last.p.waitingFor.length > 0) rows['waiting for Bia'].push(diff);
    else if (a.w - last.w >= SETTLE_MS && !states.some((s) => s.w > a.w && s.w - a.w < STATE_REACH_MS)) {
      rows[last.p.paused ? 'steady paused' : 'steady moving'].push(diff);
    }
  }
  // Each program against the room's own position, in steady play: which way either one is off.
  const fromRoom: Record<string, number[]> = { ana: [], bia: [] };
  for (const name of ['ana', 'bia']) {
    for (const x of samples[name]!) {
      const last = states.filter((s) => s.w <= x.w).at(-1);
      if (!last || last.p.paused || last.p.waitingFor.length > 0 || x.w > start + SCRIPT_END_SEC * 1000) continue;
      if (x.w - last.w < SETTLE_MS || states.some((s) => s.w > x.w && s.w - x.w < STATE_REACH_MS)) continue;
      fromRoom[name]!.push((x.t - expectedMediaTime(last.p, x.w + serverMinusWall)) * 1000);
    }
  }
  console.log(
    `page video, two programs: ${opt.pulse ? 'PulseAudio null sink' : 'no audio output'}, ${SCRIPT.length} actions over ${SCRIPT_END_SEC} s, Bia's link stopped ${LINK_STOP_MS} ms`,
  );
  for (const a of actions) console.log(`  ${((a.w - start) / 1000).toFixed(1).padStart(5)} s  ${a.what}`);
  for (const s of states)
    console.log(
      `  ${((s.w - start) / 1000).toFixed(1).padStart(5)} s  state v${s.p.version} ${s.p.paused ? 'paused' : 'moving'} at ${s.p.anchorMediaTime.toFixed(2)}${s.p.waitingFor.length ? ' waiting for a member' : ''}`,
    );
  console.log(['|Ana - Bia| ms'.padEnd(18), 'samples', 'p50', 'p95', 'max'].map((c, i) => (i ? c.padStart(9) : c)).join(''));
  for (const [phase, values] of Object.entries(rows)) {
    const v = [...values].sort((x, y) => x - y);
    console.log(
      [
        phase.padEnd(18),
        String(v.length),
        percentile(v, 0.5).toFixed(1),
        percentile(v, 0.95).toFixed(1),
        (v.at(-1) ?? Number.NaN).toFixed(1),
      ]
        .map((c, i) => (i ? c.padStart(9) : c))
        .join(''),
    );
  }
  console.log(['member - room ms'.padEnd(18), 'samples', 'p5', 'p50', 'p95'].map((c, i) => (i ? c.padStart(9) : c)).join(''));
  for (const [name, values] of Object.entries(fromRoom)) {
    const v = [...values].sort((x, y) => x - y);
    console.log(
      [`${name} steady moving`.padEnd(18), String(v.length), ...[0.05, 0.5, 0.95].map((q) => percentile(v, q).toFixed(1))]
        .map((c, i) => (i ? c.padStart(9) : c))
        .join(''),
    );
  }
} finally {
  await controller?.disconnect();
  await Promise.all(programs.map((p) => p.stop()));
  await sink?.stop();
  await media.close();
  await rooms.stop();
  await db.remove();
  await rm(dir, { recursive: true, force: true });
}
