// A member in Chromium (a real video element through Html5Player, the browser's WebSocket) and a
// member in Node share a room of the real rooms server.
import { join } from 'node:path';
import type { Browser, Page } from 'playwright-core';
import { afterAll, afterEach, beforeAll, beforeEach, expect, it } from 'vitest';
import type { ContentRef } from '@ruvo/protocol';
import { DEFAULT_PARAMS } from '@ruvo/sync-core';
import { startClipStage, type ClipStage } from '../browser/support/clip-stage';
import type { MediaServer } from '../browser/support/media-server';
import type * as PageModule from './browser-page';
import { createRoom, Member, newClientId, pageClock, socketAddress } from './support/member';
import { type RoomsServer, startRooms, tempDb } from './support/rooms-server';
import { SimVideo } from './support/sim-video';
import { holds, until } from './support/wait';

declare global {
  interface Window {
    rooms: typeof PageModule;
    member: PageModule.PageMember;
  }
}

const CLIP_SEC = 30;
const WAIT_MS = 15000;
/** The element's dead zone and a frame or two. */
const CLOSE_SEC = 0.2;
const HOLD_SEC = 0.25;
const TITLE: ContentRef = { provider: 'hbo', id: 'https://play.max.com/video/watch/clip', title: 'Clip', durationSec: CLIP_SEC };

let stage: ClipStage;
let db: Awaited<ReturnType<typeof tempDb>>;
let rooms: RoomsServer;
let media: MediaServer;
let browser: Browser;
let page: Page;
let other: Member | undefined;

beforeAll(async () => {
  db = await tempDb();
  [rooms, stage] = await Promise.all([startRooms(db.path), startClipStage(join(__dirname, 'browser-page.ts'), 'rooms', CLIP_SEC)]);
  ({ server: media, browser } = stage);
  // The second half of this one arrives only when the test lets it.
  media.media('/held.webm', stage.clip, Math.floor(stage.clip.length / 2));
});

afterAll(async () => {
  await stage?.close();
  await rooms?.stop();
  await db?.remove();
});

beforeEach(async () => {
  page = await browser.newPage();
  await page.goto(media.origin + '/');
});

afterEach(async () => {
  await page.evaluate(() => window.member?.close());
  await page.close();
  await other?.disconnect();
  other = undefined;
});

/** A room with a member in Node (the host) and one in the page playing `clip`. */
async function room(clip: string): Promise<{ host: Member; pageId: string }> {
  const code = await createRoom(rooms.base, 'ana', 'intimate');
  const clock = pageClock();
  const host = new Member(rooms.base, code, 'ana', new SimVideo(clock), DEFAULT_PARAMS, clock);
  other = host;
  await host.connect();
  const pageId = newClientId();
  const address = await socketAddress(rooms.base, code, 'bia');
  await page.evaluate(
    ([src, address, id]) => (window.member = new window.rooms.PageMember(src!, address!, id!)),
    [media.origin + clip, address, pageId],
  );
  await page.waitForFunction(() => window.member.client.clock.ready && window.member.el.readyState >= 3, null, { timeout: WAIT_MS });
  await until('the host clock', () => host.client.clock.ready);
  return { host, pageId };
}

/** The element stays where the room says (playing or held) for a second. */
async function pageFollows(): Promise<void> {
  await page.waitForFunction(
    ([close, hold]) => {
      const m = window.member;
      const p = m.client.state;
      const gap = m.gap();
      const w = window as unknown as { since?: number };
      const ok =
        !!p &&
        !m.el.seeking &&
        (p.paused || p.waitingFor.length > 0 ? m.el.paused && Math.abs(gap) <= hold! : !m.el.paused && Math.abs(gap) <= close!);
      if (!ok) w.since = undefined;
      else w.since ??= performance.now();
      return ok && performance.now() - w.since! >= 1000;
    },
    [CLOSE_SEC, HOLD_SEC],
    { timeout: WAIT_MS, polling: 50 },
  );
}

it('keeps a real video element where the room says, and the page steers the room too', async () => {
  const { host } = await room('/clip.webm');

  host.client.content(TITLE, { at: 2, play: true });
  await pageFollows();
  host.client.seek(15);
  await page.waitForFunction(() => window.member.client.state?.anchorMediaTime === 15, null, { timeout: WAIT_MS });
  await pageFollows();
  host.client.pause();
  await page.waitForFunction(() => window.member.client.state?.paused === true, null, { timeout: WAIT_MS });
  await pageFollows();

  // The page's own intent moves the member in Node as well.
  const mark = host.mark;
  await page.evaluate(() => window.member.client.play());
  await host.nextState((p) => !p.paused, mark);
  await pageFollows();
  await holds(
    'the host player to follow',
    () => (host.player as SimVideo).isPlaying() && Math.abs(host.gap()!) <= CLOSE_SEC,
    1000,
    WAIT_MS,
  );
  const seeks = await page.evaluate(() => window.member.player.caps.seekLatencyMs);
  expect(seeks).toBeGreaterThan(0);
});

it('holds the room while the element starves and lets it go once the media arrives', async () => {
  const { host, pageId } = await room('/held.webm');
  host.client.content(TITLE, { at: 1, play: true });
  await pageFollows();

  // A jump into media that has not arrived: the element stalls, and the room waits for it.
  const mark = host.mark;
  host.client.seek(24);
  const held = await host.nextState((p) => p.waitingFor.includes(pageId), mark);
  expect(held.paused).toBe(false);
  await holds(
    'the host to wait at the hold',
    () => !(host.player as SimVideo).isPlaying() && Math.abs(host.gap()!) <= HOLD_SEC,
    500,
    WAIT_MS,
  );

  media.release('/held.webm');
  await host.nextState((p) => p.waitingFor.length === 0 && !p.paused, mark);
  await pageFollows();
  await holds(
    'the host to play on with the page',
    () => (host.player as SimVideo).isPlaying() && Math.abs(host.gap()!) <= CLOSE_SEC,
    1000,
    WAIT_MS,
  );
  const reports = await page.evaluate(() => window.member.sent.filter((f) => f.t === 'report.buffer').map((f) => f.d.state));
  expect(reports).toEqual(['stalled', 'ready']);
});
