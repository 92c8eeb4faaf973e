// Whatever happens to the member's socket or player during a stall, the page and the server end
// up agreeing on whether the member is stalled: a stall the server no longer hears about would
// hold the room until its limit, and one it forgot would let the room run away from the member.
import { describe, expect, it } from 'vitest';
import type { ContentRef, PlaybackState } from '@ruvo/protocol';
import { DEFAULT_PARAMS, SEEK_ONLY_PARAMS } from '@ruvo/sync-core';
import { createRoom, Member, pageClock } from './support/member';
import { useRoomsServer } from './support/rooms-fixture';
import { SimVideo } from './support/sim-video';
import { StreamingPage } from './support/streaming-page';
import { until } from './support/wait';

const TITLE: ContentRef = { provider: 'hbo', id: 'https://play.max.com/video/watch/stall', title: 'Parado', durationSec: 3600 };
/** Well inside the server's ten-second hold limit: an agreement that comes this fast is not the limit's. */
const AGREE_WITHIN_MS = 4000;

const rooms = useRoomsServer();
const { members, pages } = rooms;

interface Scene {
  ana: Member;
  bia: Member;
  video: SimVideo;
  clock: () => number;
}

/** Two members watching; bia's video has stalled long enough for the room to wait for her. */
async function stalledRoom(uid: string): Promise<Scene> {
  const code = await createRoom(rooms.base, uid, 'intimate');
  const anaClock = pageClock();
  const clock = pageClock();
  const video = new SimVideo(clock);
  const ana = new Member(rooms.base, code, uid, new SimVideo(anaClock), DEFAULT_PARAMS, anaClock);
  const bia = new Member(rooms.base, code, `${uid}-b`, video, DEFAULT_PARAMS, clock);
  members.push(ana, bia);
  for (const m of [ana, bia]) await m.connect();
  await until('the clocks', () => ana.client.clock.ready && bia.client.clock.ready);
  ana.client.content(TITLE, { at: 10, play: true });
  await bia.nextState((p) => !p.paused);
  const mark = ana.mark;
  video.stall();
  await ana.nextState((p) => p.waitingFor.includes(bia.clientId), mark);
  return { ana, bia, video, clock };
}

/** Page and server agree on bia's stall, and the room waits for her only while she is stalled. */
async function agreed(s: Scene, stalled: boolean): Promise<void> {
  await until(
    `page and server to agree that the member is ${stalled ? '' : 'not '}stalled`,
    () =>
      s.bia.client.localStall === stalled &&
      s.bia.shownBy(s.ana)?.buffering === stalled &&
      s.bia.shownBy(s.bia)?.buffering === stalled &&
      (stalled || (s.ana.client.state as PlaybackState).waitingFor.length === 0),
    AGREE_WITHIN_MS,
  );
}

describe('after a stall, page and server agree on it', () => {
  it.each([
    {
      name: 'the page switches players during the stall',
      uid: 'ana',
      act: async (s: Scene) => {
        const page = new StreamingPage(s.clock);
        pages.push(page);
        page.video.play();
        s.bia.drive(page.player, SEEK_ONLY_PARAMS);
      },
      stalled: false,
    },
    {
      name: 'the stall ends while the socket is down and the server still holds the old one',
      uid: 'caio',
      act: async (s: Scene) => {
        s.bia.abandon();
        s.video.recover();
        await s.bia.connect();
      },
      stalled: false,
    },
    {
      name: 'the member leaves and comes back still stalled',
      uid: 'eva',
      act: async (s: Scene) => {
        const mark = s.ana.mark;
        await s.bia.disconnect();
        await s.ana.next('presence', (d) => (d.participants as unknown[]).length === 1, mark);
        await s.bia.connect();
      },
      stalled: true,
    },
  ])('$name', async ({ uid, act, stalled }) => {
    const s = await stalledRoom(uid);
    await act(s);
    await agreed(s, stalled);
    if (!stalled) return;
    // The stall the server heard again ends as any other.
    s.video.recover();
    await agreed(s, false);
  });
});

/** Two members watching; bia's streaming video has stalled, and the room waits for her with her video paused. */
async function stalledStreamingRoom(uid: string, page: StreamingPage): Promise<{ ana: Member; bia: Member }> {
  const code = await createRoom(rooms.base, uid, 'intimate');
  const anaClock = pageClock();
  const ana = new Member(rooms.base, code, uid, new SimVideo(anaClock), DEFAULT_PARAMS, anaClock);
  const bia = new Member(rooms.base, code, `${uid}-b`, page.player, SEEK_ONLY_PARAMS, page.clock);
  members.push(ana, bia);
  for (const m of [ana, bia]) await m.connect();
  await until('the clocks', () => ana.client.clock.ready && bia.client.clock.ready);
  ana.client.content(TITLE, { at: 10, play: true });
  await until('her video playing', () => !page.video.paused);
  const mark = ana.mark;
  page.video.stall();
  await ana.nextState((p) => p.waitingFor.includes(bia.clientId), mark);
  await until('her video paused for the wait', () => page.video.paused);
  return { ana, bia };
}

describe('a stalled streaming member', () => {
  // A paused streaming video may not fetch on, so its stall can last as long as the room stays
  // paused: the member must still go where the room goes meanwhile, and stay stalled.
  it.each([
    { name: 'paused by a member', uid: 'ivo', pause: true },
    { name: 'holding for her', uid: 'ugo', pause: false },
  ])('follows a seek while the room is $name', async ({ uid, pause }) => {
    const SOUGHT_SEC = 500;
    const page = new StreamingPage(pageClock());
    pages.push(page);
    const { ana, bia } = await stalledStreamingRoom(uid, page);
    if (pause) {
      const mark = ana.mark;
      ana.client.pause();
      await ana.nextState((p) => p.paused, mark);
    }
    ana.client.seek(SOUGHT_SEC);
    await until('her video at the sought place', () => page.video.seeks.includes(SOUGHT_SEC), AGREE_WITHIN_MS);
    expect(bia.client.localStall).toBe(true);
  });

  it('ends the stall once her paused video has its media, though it stays at ready state 2', async () => {
    const page = new StreamingPage(pageClock());
    page.pausedAtCurrentData = true;
    pages.push(page);
    const { ana, bia } = await stalledStreamingRoom('lia', page);
    page.video.recover();
    await until(
      'the room to stop waiting for her',
      () => !bia.client.localStall && (ana.client.state as PlaybackState).waitingFor.length === 0,
      AGREE_WITHIN_MS,
    );
  });
});
