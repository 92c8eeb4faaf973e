// The room moves to a server on another machine, whose clock reads something else entirely: a
// member that comes back there must not steer its player by the old server's clock.
import { afterAll, beforeAll, expect, it } from 'vitest';
import type { ContentRef } from '@ruvo/protocol';
import { DEFAULT_PARAMS } from '@ruvo/sync-core';
import { createRoom, Member, pageClock } from './support/member';
import { canMoveClock, type RoomsServer, startRooms, tempDb } from './support/rooms-server';
import { SimVideo } from './support/sim-video';
import { until } from './support/wait';

const TITLE: ContentRef = { provider: 'hbo', id: 'https://play.max.com/video/watch/move', title: 'Mudança', durationSec: 7200 };
/** The other machine has been up this much longer. */
const OTHER_CLOCK_AHEAD_SEC = 50000;
/** How long after coming back the member is watched. */
const WATCH_MS = 2000;

let db: Awaited<ReturnType<typeof tempDb>>;
const servers: RoomsServer[] = [];

beforeAll(async () => {
  db = await tempDb();
});

afterAll(async () => {
  for (const s of servers) await s.stop();
  await db?.remove();
});

it.skipIf(!canMoveClock())('a member that comes back on a server with another clock follows the new clock at once', async () => {
  const first = await startRooms(db.path);
  servers.push(first);
  const code = await createRoom(first.base, 'ana', 'intimate');
  const clock = pageClock();
  const video = new SimVideo(clock);
  const ana = new Member(first.base, code, 'ana', video, DEFAULT_PARAMS, clock);
  try {
    await ana.connect();
    await until('the clock', () => ana.client.clock.ready);
    ana.client.content(TITLE, { at: 600, play: true });
    await ana.nextState((p) => !p.paused);
    await until('the player to follow the room', () => Math.abs(ana.gap() ?? 1) < 0.15);

    expect(await first.stop()).toBe(0);
    await until('the socket to close', () => ana.closes.length === 1);
    const second = await startRooms(db.path, OTHER_CLOCK_AHEAD_SEC);
    servers.push(second);
    // A member who never saw the first server: its estimate is the new clock's.
    const newcomerClock = pageClock();
    const newcomer = new Member(second.base, code, 'bia', new SimVideo(newcomerClock), DEFAULT_PARAMS, newcomerClock);
    await newcomer.connect();
    await until('the newcomer clock', () => newcomer.client.clock.ready);

    ana.base = second.base;
    const seeks = video.seeks.length;
    await ana.connect();
    const end = Date.now() + WATCH_MS;
    while (Date.now() < end) {
      // Whenever the member claims to know where the room is, it agrees with the newcomer.
      const expected = ana.client.expected();
      if (expected !== undefined) expect(Math.abs(expected - newcomer.client.expected()!)).toBeLessThan(0.05);
      await new Promise((resolve) => setTimeout(resolve, 5));
    }
    expect(ana.client.expected()).toBeDefined();
    // And its player was never sent somewhere the room is not.
    for (const to of video.seeks.slice(seeks)) expect(Math.abs(to - newcomer.client.expected()!)).toBeLessThan(WATCH_MS / 1000 + 1);
    await newcomer.disconnect();
  } finally {
    await ana.disconnect();
  }
});
