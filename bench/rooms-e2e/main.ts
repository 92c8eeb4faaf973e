// A room of the real rooms server with N page-side sync clients for a while, members acting now
// and then; prints how far each member's player is from the room position. Figures only.
import { parseArgs } from 'node:util';
import { type ContentRef, expectedMediaTime, isHolding, type PlaybackState } from '@ruvo/protocol';
import { DEFAULT_PARAMS, SEEK_ONLY_PARAMS } from '@ruvo/sync-core';
import { createRoom, Member, pageClock } from '../../web/tests/rooms/support/member';
import { startRooms, tempDb } from '../../web/tests/rooms/support/rooms-server';
import { SimVideo } from '../../web/tests/rooms/support/sim-video';
import { StreamingPage } from '../../web/tests/rooms/support/streaming-page';
import { until } from '../../web/tests/rooms/support/wait';

const { values: opt } = parseArgs({
  options: {
    members: { type: 'string', default: '8' },
    remote: { type: 'string', default: '0' },
    seconds: { type: 'string', default: '60' },
    'act-every': { type: 'string', default: '8' },
    'drift-ppm': { type: 'string', default: '1000' },
    seed: { type: 'string', default: '1' },
  },
});
const MEMBERS = Number(opt.members);
const REMOTE = Math.min(MEMBERS, Number(opt.remote));
const SECONDS = Number(opt.seconds);
const ACT_EVERY_MS = Number(opt['act-every']) * 1000;
const DRIFT = Number(opt['drift-ppm']) / 1e6;
const SAMPLE_EVERY_MS = 100;
/** Samples this long after a change of the room's state count as settling, not steady. */
const SETTLE_MS = 2000;
/** The page's own video element lands a seek in about this long. */
const VIDEO_SEEK_MS = 150;
const TITLE: ContentRef = { provider: 'hbo', id: 'https://play.max.com/video/watch/bench', title: 'Bench', durationSec: 7200 };

// The server anchors on its steady clock, which on Linux is this process's monotonic clock too.
const serverClock = (): number => Number(process.hrtime.bigint()) / 1e6;

let seed = Number(opt.seed) >>> 0;
function random(): number {
  seed = (seed + 0x6d2b79f5) >>> 0;
  let t = seed;
  t = Math.imul(t ^ (t >>> 15), t | 1);
  t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
  return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
}

type Kind = 'video' | 'remote';
interface Seat {
  member: Member;
  kind: Kind;
  page?: StreamingPage;
}

function percentile(sorted: number[], q: number): number {
  if (sorted.length === 0) return Number.NaN;
  return sorted[Math.min(sorted.length - 1, Math.ceil(q * sorted.length) - 1)]!;
}

function row(cells: (string | number)[]): string {
  return cells.map((c, i) => (typeof c === 'number' ? c.toFixed(1) : c).padStart(i === 0 ? 16 : 9)).join(' ');
}

const db = await tempDb();
const server = await startRooms(db.path);
const seats: Seat[] = [];
try {
  const code = await createRoom(server.base, 'm0', 'intimate');
  for (let i = 0; i < MEMBERS; i++) {
    const clock = pageClock();
    const drift = 1 + (random() * 2 - 1) * DRIFT;
    if (i >= MEMBERS - REMOTE) {
      const page = new StreamingPage(clock, drift);
      seats.push({ member: new Member(server.base, code, `m${i}`, page.player, SEEK_ONLY_PARAMS, clock), kind: 'remote', page });
    } else {
      const video = new SimVideo(clock, VIDEO_SEEK_MS, true, drift);
      seats.push({ member: new Member(server.base, code, `m${i}`, video, DEFAULT_PARAMS, clock), kind: 'video' });
    }
  }
  for (const s of seats) await s.member.connect();
  await until('every clock estimate', () => seats.every((s) => s.member.client.clock.ready));
  const clockErr = Math.max(...seats.map((s) => Math.abs(s.member.client.serverNow() - serverClock())));

  const first = seats[0]!.member;
  first.client.content(TITLE, { at: 0, play: true });
  await until('the title to play', () => seats.every((s) => s.member.client.state?.paused === false));

  const samples: Record<Kind, { steady: number[]; all: number[] }> = { video: { steady: [], all: [] }, remote: { steady: [], all: [] } };
  let room: PlaybackState = first.client.state!;
  let changedAt = performance.now();
  let actions = 0;
  const start = performance.now();
  let nextAct = start + ACT_EVERY_MS;
  while (performance.now() - start < SECONDS * 1000) {
    await new Promise((resolve) => setTimeout(resolve, SAMPLE_EVERY_MS));
    for (const s of seats) {
      const p = s.member.client.state;
      if (p && p.version > room.version) {
        room = p;
        changedAt = performance.now();
      }
    }
    if (performance.now() >= nextAct) {
      nextAct += ACT_EVERY_MS;
      actions += 1;
      const who = seats[Math.floor(random() * seats.length)]!.member.client;
      if (room.paused) who.play();
      else if (random() < 0.7) who.seek(Math.floor(random() * 6000));
      else who.pause();
    }
    if (isHolding(room)) continue;
    const position = expectedMediaTime(room, serverClock());
    const steady = performance.now() - changedAt >= SETTLE_MS;
    for (const s of seats) {
      const err = Math.abs(s.member.player.now() - position) * 1000;
      samples[s.kind].all.push(err);
      if (steady) samples[s.kind].steady.push(err);
    }
  }

  const minutes = ((performance.now() - start) / 60000) * seats.length;
  const stats = seats.map((s) => s.member.client.stats);
  const count = (t: string): number => seats.reduce((n, s) => n + s.member.frames.filter((f) => f.t === t).length, 0);
  const sent = (t: string): number => seats.reduce((n, s) => n + s.member.sent.filter((f) => f.t === t).length, 0);
  console.log(
    `rooms e2e: ${MEMBERS} members (${REMOTE} streaming), ${SECONDS} s, an action every ${ACT_EVERY_MS / 1000} s (${actions} in all), media drift up to ±${DRIFT * 1e6} ppm`,
  );
  console.log(`clock: largest |estimated - true server instant| after the burst ${clockErr.toFixed(2)} ms`);
  console.log(row(['|pos - room| ms', 'samples', 'p50', 'p95', 'p99', 'max']));
  for (const kind of ['video', 'remote'] as const) {
    for (const phase of ['steady', 'all'] as const) {
      const v = [...samples[kind][phase]].sort((a, b) => a - b);
      if (v.length === 0) continue;
      console.log(row([`${kind} ${phase}`, String(v.length), percentile(v, 0.5), percentile(v, 0.95), percentile(v, 0.99), v.at(-1)!]));
    }
  }
  const sum = (k: keyof (typeof stats)[number]): number => stats.reduce((n, s) => n + s[k], 0);
  console.log(
    `per member-minute: seeks ${(sum('seeks') / minutes).toFixed(1)}, rate changes ${(sum('rateChanges') / minutes).toFixed(1)}, ` +
      `states ${(count('state') / minutes).toFixed(1)}, stall reports ${(sent('report.buffer') / minutes).toFixed(1)}, error frames ${count('error')}`,
  );
} finally {
  await Promise.all(seats.map((s) => s.member.disconnect()));
  for (const s of seats) s.page?.close();
  await server.stop();
  await db.remove();
}
