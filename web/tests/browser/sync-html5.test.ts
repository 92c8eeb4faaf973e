// The real sync client keeps a real video element in Chromium where the room says.
import { join } from 'node:path';
import { beforeAll, expect, it } from 'vitest';
import type * as PageModule from './sync-page';
import { usePagePerTest } from './support/clip-stage';

declare global {
  interface Window {
    sync: typeof PageModule;
    room: PageModule.Room;
  }
}

const WAIT_MS = 15000;
/** How close the player must come to the room: the reconciler's dead zone plus a frame or two. */
const CLOSE_SEC = 0.2;

const stage = usePagePerTest(join(__dirname, 'sync-page.ts'), 'sync');

beforeAll(() => {
  stage.server.media('/held.webm', stage.clip, Math.floor(stage.clip.length / 4));
});

it('follows the room through play, a seek and a pause', async () => {
  await stage.page.evaluate(async (src) => {
    window.room = new window.sync.Room(src);
    await window.sync.nextEvent(window.room.rig.el, 'canplaythrough');
    window.room.state(false, 0, [], 'welcome');
  }, stage.server.origin + '/clip.webm');
  await stage.page.waitForFunction(() => window.room.client.clock.ready && !window.room.rig.el.paused, null, { timeout: WAIT_MS });

  // Another member jumps ahead: the player is jumped there, aiming ahead by its seek latency.
  await stage.page.evaluate(() => window.room.state(false, 6));
  await stage.page.waitForFunction(
    (close) => !window.room.rig.el.seeking && window.room.rig.player.now() > 6 && Math.abs(window.room.gap()) < close,
    CLOSE_SEC,
    { timeout: WAIT_MS },
  );
  const moved = await stage.page.evaluate(() => ({
    playing: window.room.rig.player.isPlaying(),
    seeks: window.room.client.stats.seeks,
    measured: window.room.rig.player.seekSamples.length,
  }));
  expect(moved.playing).toBe(true);
  expect(moved.seeks).toBeGreaterThanOrEqual(1);
  expect(moved.measured).toBeGreaterThanOrEqual(1);

  // Paused by the room at a point the player has not reached: it stops and goes there.
  await stage.page.evaluate(() => window.room.state(true, 8.5));
  await stage.page.waitForFunction(
    () => {
      const { el } = window.room.rig;
      return el.paused && !el.seeking && Math.abs(el.currentTime - 8.5) <= 0.25;
    },
    null,
    { timeout: WAIT_MS },
  );

  const hello = await stage.page.evaluate(() => window.room.sent.find((f) => f.t === 'hello')?.d);
  expect(hello).toMatchObject({ protocol: 1, caps: { rate: true, positionAccuracyMs: 20, bufferEvents: true } });
});

it('reports a stall of the player to the room once, and its end once', async () => {
  await stage.page.evaluate(async (src) => {
    window.room = new window.sync.Room(src);
    window.room.state(false, 0, [], 'welcome');
  }, stage.server.origin + '/held.webm');
  await stage.page.waitForFunction(() => window.room.sent.some((f) => f.t === 'report.buffer'), null, { timeout: WAIT_MS });

  // The room waits for this member: it holds, and the player is paused while the media comes in.
  await stage.page.evaluate(() => window.room.state(true, window.room.rig.player.now(), [window.sync.ME]));
  await stage.page.waitForFunction(() => window.room.rig.el.paused, null, { timeout: WAIT_MS });
  stage.server.release('/held.webm');
  await stage.page.waitForFunction(() => window.room.sent.filter((f) => f.t === 'report.buffer').length > 1, null, { timeout: WAIT_MS });

  const reports = await stage.page.evaluate(() => window.room.sent.filter((f) => f.t === 'report.buffer').map((f) => f.d.state));
  expect(reports).toEqual(['stalled', 'ready']);
});
