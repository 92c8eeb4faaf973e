// A member can press play or pause while its player is not where the room is: with nothing loaded,
// or before it landed the room's latest seek. The room keeps its own position then, instead of
// jumping everyone to the empty player's 0 or back to where the room was before the seek.
import { expect, it } from 'vitest';
import type { ContentRef } from '@ruvo/protocol';
import { RemoteVideoPlayer } from '@ruvo/providers';
import { DEFAULT_PARAMS, SEEK_ONLY_PARAMS } from '@ruvo/sync-core';
import { createRoom, Member, pageClock } from './support/member';
import { useRoomsServer } from './support/rooms-fixture';
import { SimVideo } from './support/sim-video';
import { until } from './support/wait';

const TITLE: ContentRef = { provider: 'hbo', id: 'https://play.max.com/video/watch/empty', title: 'Vazio', durationSec: 3600 };
const ROOM_AT_SEC = 101;
/** A room that starts is anchored up to this far ahead, so a stop just after can land before its anchor. */
const START_LEAD_SEC = 0.25;

const rooms = useRoomsServer();
const { members } = rooms;

it.each([
  { name: 'pause while the room plays', uid: 'ana', playing: true, act: (m: Member) => m.client.pause() },
  { name: 'play while the room is paused', uid: 'bia', playing: false, act: (m: Member) => m.client.play() },
])('$name, from a player with no video, keeps the room where it is', async ({ uid, playing, act }) => {
  const code = await createRoom(rooms.base, uid, 'intimate');
  const hostClock = pageClock();
  const host = new Member(rooms.base, code, uid, new SimVideo(hostClock), DEFAULT_PARAMS, hostClock);
  // The streaming page has not shown a video yet: its player knows no position.
  const emptyClock = pageClock();
  const empty = new Member(rooms.base, code, `${uid}-b`, new RemoteVideoPlayer(() => {}, 400, 0, emptyClock), SEEK_ONLY_PARAMS, emptyClock);
  members.push(host, empty);
  for (const m of members) await m.connect();
  await until('the clocks', () => members.every((m) => m.client.clock.ready));
  host.client.content(TITLE, { at: ROOM_AT_SEC, play: playing });
  await empty.nextState((p) => p.content !== null);

  const mark = host.mark;
  act(empty);
  const p = await host.nextState((s) => s.paused === playing, mark);
  expect(p.anchorMediaTime).toBeGreaterThanOrEqual(ROOM_AT_SEC - START_LEAD_SEC);
  expect(p.anchorMediaTime).toBeLessThan(ROOM_AT_SEC + 2);
});

// The service's player lands a seek a moment after the room's state reached it, and its reports
// show the old position until then: a pause or play pressed in that moment must not take the
// room back there and undo the seek for everyone.
it.each([
  { name: 'pause', playing: true, act: (m: Member) => m.client.pause() },
  { name: 'play', playing: false, act: (m: Member) => m.client.play() },
])('$name pressed before the streaming player landed a seek keeps the sought position', async ({ name, playing, act }) => {
  const SOUGHT_SEC = 500;
  const code = await createRoom(rooms.base, `host-${name}`, 'intimate');
  const hostClock = pageClock();
  const host = new Member(rooms.base, code, `host-${name}`, new SimVideo(hostClock), DEFAULT_PARAMS, hostClock);
  const viewClock = pageClock();
  const stream = new RemoteVideoPlayer(() => {}, 400, 0, viewClock);
  const viewer = new Member(rooms.base, code, `viewer-${name}`, stream, SEEK_ONLY_PARAMS, viewClock);
  members.push(host, viewer);
  for (const m of members) await m.connect();
  await until('the clocks', () => members.every((m) => m.client.clock.ready));
  host.client.content(TITLE, { at: ROOM_AT_SEC, play: playing });
  await viewer.nextState((p) => p.content !== null);
  // The streaming page shows the video where the room is.
  stream.update({ present: true, t: ROOM_AT_SEC, paused: !playing, seeking: false, rs: 4 });

  let mark = viewer.mark;
  host.client.seek(SOUGHT_SEC);
  await viewer.nextState((p) => p.anchorMediaTime >= SOUGHT_SEC, mark);
  mark = host.mark;
  act(viewer);
  const p = await host.nextState((s) => s.paused === playing, mark);
  expect(p.anchorMediaTime).toBeGreaterThanOrEqual(SOUGHT_SEC - START_LEAD_SEC);
  expect(p.anchorMediaTime).toBeLessThan(SOUGHT_SEC + 2);
});
