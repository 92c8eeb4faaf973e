// A picked WebM played through a room by the real program's own video element and sync client,
// under WebKitGTK with a sound output: another member plays, pauses, seeks while paused and plays
// again, and the video runs on after every seek.
import { mkdtemp, readFile, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, expect, it } from 'vitest';
import { makeClip } from '../browser/support/clip';
import { startNullSink } from '../engine/support/pulse';
import { runInProgram } from '../engine/support/webkit';
import { createRoom } from '../rooms/support/member';
import { type RoomsServer, startRooms, tempDb } from '../rooms/support/rooms-server';

const RUN_MS = 240000;
const ROUNDS = 5;
/** The element has run from the paused seek's target once it is this far past it, in seconds. */
const RAN_SEC = 0.05;
/** How long the page's player lets a start stand still before it counts as a stall, in ms. */
const START_GRACE_MS = 2500;
/** The media runs this soon after the page played it, when the engine does not freeze, in ms. */
const STARTS_WITHIN_MS = 3000;

let dir: string;
let clip: string;
let rooms: RoomsServer;
let db: Awaited<ReturnType<typeof tempDb>>;
let script: string;

beforeAll(async () => {
  dir = await mkdtemp(join(tmpdir(), 'ruvo-room-video-'));
  db = await tempDb();
  [clip, rooms, script] = await Promise.all([
    makeClip(dir, 20, true),
    startRooms(db.path),
    readFile(join(__dirname, 'room-video-page.js'), 'utf8'),
  ]);
});

afterAll(async () => {
  await rooms?.stop();
  await db?.remove();
  await rm(dir, { recursive: true, force: true });
});

async function play(env: Record<string, string>): Promise<Record<string, unknown>[]> {
  const code = await createRoom(rooms.base, 'u1', 'group');
  const run = await runInProgram(
    `window.e2e = ${JSON.stringify({ code, rounds: ROUNDS })};\n${script}`,
    {
      RUVO_ROOMS: rooms.base,
      RUVO_DEV_USER: 'u1:Ana',
      RUVO_E2E_PICK: clip,
      GSK_RENDERER: 'cairo',
      WEBKIT_DISABLE_DMABUF_RENDERER: '1',
      ...env,
    },
    RUN_MS,
  );
  return run.lines.filter((l) => l.startsWith('{')).map((l) => JSON.parse(l) as Record<string, unknown>);
}

// With a sound output WebKit stands still for up to two seconds after every start and seek, and
// creeps on by hundredths meanwhile: taken for a stall, or for running media behind the room, it
// made the room wait for this member, pause her and seek her again and again (paused seeks ran
// on after 0.9-4.6 s). Now and then the engine itself freezes after a paused seek, a bare element
// in the same program too (2 to 9 of 12 seeks in some runs, none in others, under load): the
// pipeline starts at a base time read from a broken sound-output clock, so the video stands exactly
// where the seek put it, and another seek, a pause and play, a rate, volume or muting left it so;
// loading the source again ends it. The player does that first, as soon as a start on media that
// has run stands exactly still, without holding the room; such a round runs on later (the reload
// and its first start took 1.2-4.1 s at load 30) and is judged by its first remedy, which must come
// before a start's allowance runs out. Every other round starts within 3 s of the page's play,
// timed by the media's own position.
it('lets the video run on after every paused seek of the room, without pausing, seeking or holding it before it runs', async () => {
  const sink = await startNullSink();
  let lines: Record<string, unknown>[];
  try {
    lines = await play({ PULSE_SERVER: sink.server });
  } finally {
    await sink.stop();
  }
  const story = lines.map((l) => JSON.stringify(l)).join('\n');
  console.log(`a picked video through a room in the real program:\n${story}`);
  expect(
    lines.find((l) => 'failed' in l),
    story,
  ).toBeUndefined();
  const rounds = lines.filter((l) => 'round' in l);
  expect(rounds, story).toHaveLength(ROUNDS);
  for (const r of rounds) {
    expect(r.ranOnMs, story).not.toBeNull();
    // What the page did to the element after it played it and before the media ran, if anything:
    // each entry holds the element's own position at that moment ("t12.00p2"), which a loaded
    // machine cannot delay as it delays the script's samples.
    const timeline = (r.timeline as string[]).map((e) => {
      const [ms, ...what] = e.split(' ');
      return { ms: Number(ms), what: what.join(' '), t: Number(/ t([0-9.]+)/.exec(e)?.[1]) };
    });
    const played = timeline.find((e) => e.what.startsWith('play()'));
    expect(played, story).toBeDefined();
    const remedies = timeline.filter((e) => e.ms > played!.ms && /^(load\(\)|reseek)/.test(e.what));
    if (remedies.length === 0) expect(r.startedMs, story).toBeLessThanOrEqual(STARTS_WITHIN_MS);
    else {
      expect(remedies[0]!.what, story).toMatch(/^load\(\)/);
      // Caught by the freeze's own sign, well before a start's allowance runs out.
      expect(remedies[0]!.ms - played!.ms, story).toBeLessThan(START_GRACE_MS);
    }
    const standing = (e: { t: number }) => e.t < (r.target as number) + RAN_SEC;
    // The reload puts the position back itself: that is the remedy, not meddling.
    const meddled = timeline.filter(
      (e) =>
        e.ms > played!.ms &&
        e.ms < Math.min(played!.ms + START_GRACE_MS, remedies[0]?.ms ?? Infinity) &&
        standing(e) &&
        /^(pause\(\)|set currentTime|notice Carregando)/.test(e.what),
    );
    expect(meddled, story).toEqual([]);
  }
});
