// The rooms server restarted on the same database: a room keeps its content, its position and
// its version, so that the members who come back follow it where it was.
import { afterAll, beforeAll, expect, it } from 'vitest';
import type { ContentRef, PlaybackState } from '@ruvo/protocol';
import { DEFAULT_PARAMS } from '@ruvo/sync-core';
import { createRoom, Member, pageClock } from './support/member';
import { type RoomsServer, startRooms, tempDb } from './support/rooms-server';
import { SimVideo } from './support/sim-video';
import { holds, until } from './support/wait';

const TITLE: ContentRef = { provider: 'hbo', id: 'https://play.max.com/video/watch/xyz', title: 'Outro filme', durationSec: 5400 };

let db: Awaited<ReturnType<typeof tempDb>>;
let server: RoomsServer | undefined;

beforeAll(async () => {
  db = await tempDb();
});

afterAll(async () => {
  await server?.stop();
  await db?.remove();
});

/** Stops the server under its connected members and starts it again on the same database. */
async function restart(members: Member[]): Promise<void> {
  const closes = members.map((m) => m.closes.length);
  expect(await server!.stop()).toBe(0);
  await until('every socket to close', () => members.every((m, i) => m.closes.length > closes[i]!));
  // 4003 would tell the page it was removed from the room, and it would not come back.
  for (const m of members) expect(m.closes.at(-1)).not.toBe(4003);
  server = await startRooms(db.path);
  for (const m of members) m.base = server.base;
}

it.each([
  { name: 'paused', play: false },
  { name: 'playing', play: true },
])('a room left $name comes back with its content, position and version', async ({ play }) => {
  server ??= await startRooms(db.path);
  const code = await createRoom(server.base, 'ana', 'group');
  const [anaClock, biaClock] = [pageClock(), pageClock()];
  const ana = new Member(server.base, code, 'ana', new SimVideo(anaClock), DEFAULT_PARAMS, anaClock);
  const bia = new Member(server.base, code, 'bia', new SimVideo(biaClock), DEFAULT_PARAMS, biaClock);
  const both = [ana, bia];
  try {
    for (const m of both) await m.connect();
    await until('the clocks', () => both.every((m) => m.client.clock.ready));
    ana.client.content(TITLE, { at: 50, play: false });
    ana.client.seek(75);
    if (play) ana.client.play();
    const before = await bia.nextState((p) => p.anchorMediaTime === 75 && p.paused === !play);
    const positionBefore = ana.client.expected()!;
    const stoppedAt = anaClock();

    await restart(both);

    const welcome = (await ana.connect()).d.playback as PlaybackState;
    const gone = (anaClock() - stoppedAt) / 1000;
    expect(welcome.content).toEqual(TITLE);
    expect(welcome.paused).toBe(!play);
    expect(welcome.waitingFor).toEqual([]);
    expect(welcome.version).toBeGreaterThanOrEqual(before.version);
    await until('the clock again', () => ana.client.clock.ready);
    // Where the room would be had the server never stopped.
    expect(ana.client.expected()!).toBeGreaterThanOrEqual(positionBefore + (play ? gone - 0.5 : 0) - 0.05);
    expect(ana.client.expected()!).toBeLessThanOrEqual(positionBefore + (play ? gone + 0.5 : 0) + 0.05);

    // The next change has a higher version than any before the restart, so no member takes it as stale.
    await bia.connect();
    const mark = bia.mark;
    ana.client.pause();
    ana.client.seek(300);
    const after = await bia.nextState((p) => p.anchorMediaTime === 300, mark);
    expect(after.version).toBeGreaterThan(before.version);
    expect(bia.client.state).toEqual(after);
    await holds('both players at the new position', () => both.every((m) => Math.abs(m.gap() ?? 1) <= 0.25 && !m.player.isPlaying!()), 500);
  } finally {
    await Promise.all(both.map((m) => m.disconnect()));
  }
});
