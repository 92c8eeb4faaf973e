// A member that stays stalled does not hold the room for ever: the room goes on without it, and
// the member catches up when its media comes back.
import { afterAll, beforeAll, expect, it } from 'vitest';
import type { ContentRef, Participant } from '@ruvo/protocol';
import { DEFAULT_PARAMS } from '@ruvo/sync-core';
import { createRoom, Member, pageClock } from './support/member';
import { type RoomsServer, startRooms, tempDb } from './support/rooms-server';
import { SimVideo } from './support/sim-video';
import { holds, until } from './support/wait';

const TITLE: ContentRef = { provider: 'hbo', id: 'https://play.max.com/video/watch/long', title: 'Longo', durationSec: 7200 };
/** The server's longest hold for one stall is ten seconds; allow for a loaded machine. */
const HOLD_LIMIT_WAIT_MS = 20000;

let db: Awaited<ReturnType<typeof tempDb>>;
let server: RoomsServer;

beforeAll(async () => {
  db = await tempDb();
  server = await startRooms(db.path);
});

afterAll(async () => {
  await server?.stop();
  await db?.remove();
});

function member(code: string, uid: string): Member {
  const clock = pageClock();
  return new Member(server.base, code, uid, new SimVideo(clock), DEFAULT_PARAMS, clock);
}

it('goes on without a member stalled too long and lets it catch up', { timeout: 60000 }, async () => {
  const code = await createRoom(server.base, 'ana', 'intimate');
  const ana = member(code, 'ana');
  const bia = member(code, 'bia');
  const both = [ana, bia];
  try {
    for (const m of both) await m.connect();
    await until('the clocks', () => both.every((m) => m.client.clock.ready));
    ana.client.content(TITLE, { at: 60, play: true });
    await bia.nextState((p) => !p.paused);

    const mark = ana.mark;
    (bia.player as SimVideo).stall();
    const held = await ana.nextState((p) => p.waitingFor.includes(bia.clientId), mark);
    const heldAt = performance.now();
    const goneOn = await until(
      'the room to stop waiting',
      () => ana.frames.slice(mark).find((f) => f.t === 'state' && (f.d.playback as { waitingFor: string[] }).waitingFor.length === 0),
      HOLD_LIMIT_WAIT_MS,
    );
    expect(performance.now() - heldAt).toBeGreaterThan(5000);
    expect(goneOn.d.playback).toMatchObject({ paused: false, anchorMediaTime: held.anchorMediaTime });
    // Still shown as buffering, no longer waited for: the other member plays on.
    expect(
      (ana.frames.filter((f) => f.t === 'presence').at(-1)!.d.participants as Participant[]).find((p) => p.clientId === bia.clientId)!
        .buffering,
    ).toBe(true);
    await holds('the other member to play on', () => (ana.player as SimVideo).isPlaying() && Math.abs(ana.gap()!) <= 0.15, 1000);

    const back = bia.mark;
    (bia.player as SimVideo).recover();
    await ana.next('presence', (d) => (d.participants as Participant[]).every((p) => !p.buffering), back);
    await holds('the stalled member to catch up', () => (bia.player as SimVideo).isPlaying() && Math.abs(bia.gap()!) <= 0.15, 1000);
    expect(bia.client.state!.paused).toBe(false);
  } finally {
    await Promise.all(both.map((m) => m.disconnect()));
  }
});
