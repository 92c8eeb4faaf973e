// The bridge script inside the fake streaming site in Chromium: what it reports, how it drives
// the service's player, the mask, artwork and names, and the overlay's input.
import type { Page } from 'playwright-core';
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { type HboSnapshot, RemoteVideoPlayer } from '@ruvo/providers';
import { SEEK_ONLY_PARAMS, SyncClient } from '@ruvo/sync-core';
import { QUIET_PLAY_PAUSE_MS, WANT_MS } from '../../hbo-bridge/src/constants';
import { artUrl, EPISODE, OTHER_ID, SHOW, SUBTITLE, WATCH_ID, WATCH_PATH } from '../streaming-site/site';
import { startStreamingStage, type StreamingStage } from './support/streaming-stage';

interface Call {
  cmd: string;
  at: number;
  state: HboSnapshot;
}

declare global {
  interface Window {
    __calls: Call[];
    __overlayRoot?: ShadowRoot;
    fakeService: {
      state: { intended: string; ignoreClicks: boolean; clicks: number; undone: number; held: number; lastKey?: string };
      pauseBySelf(): void;
      playBySelf(): Promise<void>;
      rerender(): void;
    };
  }
}

/** Bounded polls from the test (ms). */
const WAIT_MS = 10000;
/**
 * Waits inside the page for what must happen have no limit of their own: the test's time-out is
 * the only one, so that a loaded machine makes them slower, not failed.
 */
const UNTIL_IT_HAPPENS = { timeout: 0 } as const;
/** WebKit keeps the service's video at ready state 2 however much of it is buffered. */
const WEBKIT_READY_STATE = `(() => {
  const real = Object.getOwnPropertyDescriptor(HTMLMediaElement.prototype, 'readyState').get;
  Object.defineProperty(HTMLMediaElement.prototype, 'readyState', { configurable: true, get() { return Math.min(2, real.call(this)); } });
})();`;
const sized = (name: string) => artUrl(name).replace('?w=120', '?w=500&f=webp');

// A test here watches the bridge for up to ten seconds of the page's clock, and its waits have
// no limit of their own: on two loaded cores one took over 30 s in all, slower, not wrong.
vi.setConfig({ testTimeout: 120000 });

let stage: StreamingStage;
let page: Page;

beforeAll(async () => {
  stage = await startStreamingStage();
});

afterAll(async () => {
  await stage?.close();
});

afterEach(async () => {
  await page?.context().close();
});

const calls = (p = page): Promise<Call[]> => p.evaluate(() => window.__calls);
const kinds = async (since = 0): Promise<string[]> =>
  (await calls()).filter((c) => c.at >= since && c.state.kind !== 'tick').map((c) => c.state.kind);
/** Answers the page's time from just before the command: a report it makes at once carries that time or later. */
const cmd = (action: string, value?: number): Promise<number> =>
  page.evaluate(
    ([a, v]) => {
      const sent = Date.now();
      window.__ruvoHbo!.cmd(a as string, v as number | undefined);
      return sent;
    },
    [action, value] as const,
  );
const now = (): Promise<number> => page.evaluate(() => Date.now());
const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

/** Stops the page's faked clock just ahead of its time; on a loaded machine that moment may pass before the
 * stop arrives, and the clock cannot go back, so it is asked again from the page's new time. */
async function pauseSoon(): Promise<void> {
  for (;;) {
    try {
      return await page.clock.pauseAt((await now()) + 100);
    } catch (e) {
      if (!String(e).includes('to the past')) throw e;
    }
  }
}

async function waitKind(kind: string, since = 0): Promise<Call> {
  const handle = await page.waitForFunction(
    ([k, s]) => window.__calls.find((c) => c.at >= (s as number) && c.state.kind === k),
    [kind, since] as const,
    UNTIL_IT_HAPPENS,
  );
  return (await handle.jsonValue()) as Call;
}

/** Opens the watch page and waits until its video can play. */
async function openWatch(size?: { width: number; height: number }): Promise<void> {
  page = await stage.open(WATCH_PATH, size);
  await page.waitForFunction(() => (document.querySelector('video')?.readyState ?? 0) >= 3, null, UNTIL_IT_HAPPENS);
}

/** Starts playback the way the service's own button does, and waits until it runs. */
async function startPlaying(): Promise<void> {
  await page.evaluate(() => window.fakeService.playBySelf());
  await page.waitForFunction(() => document.querySelector('video')!.currentTime > 0.2, null, UNTIL_IT_HAPPENS);
}

async function overlayOn(): Promise<void> {
  await cmd('overlay', 1);
  await page.waitForFunction(() => window.__overlayRoot !== undefined, null, UNTIL_IT_HAPPENS);
}

describe('start', () => {
  it('runs once, in the top frame only', async () => {
    await openWatch();
    await page.evaluate(() => ((window as any).firstBridge = window.__ruvoHbo));
    await page.evaluate((script) => new Function(script)(), stage.bridgeScript);
    expect(await page.evaluate(() => (window as any).firstBridge === window.__ruvoHbo)).toBe(true);
    await page.evaluate(() => {
      const frame = document.createElement('iframe');
      frame.src = '/catalogue';
      document.body.appendChild(frame);
      return new Promise((r) => frame.addEventListener('load', r));
    });
    const inFrame = await page.frames()[1]!.evaluate(() => '__ruvoHbo' in window);
    expect(inFrame).toBe(false);
    // One loop ticks once it has sent nothing for a quarter of a second: ticks come at least that
    // far apart however slow the machine is, where two loops would tick close together.
    const since = (await calls()).length;
    await page.waitForFunction((n) => window.__calls.slice(n).filter((c) => c.state.kind === 'tick').length >= 5, since, UNTIL_IT_HAPPENS);
    const at = (await calls())
      .slice(since)
      .filter((c) => c.state.kind === 'tick')
      .map((c) => c.at);
    const gaps = at.slice(1).map((t, i) => t - at[i]!);
    expect(Math.min(...gaps)).toBeGreaterThanOrEqual(200);
  });
});

describe('reports', () => {
  it('ticks with the whole snapshot, names and the diagnostics exactly once', async () => {
    await openWatch();
    // The diagnostics ride on one report; wait for a plain tick after it.
    await page.waitForFunction(
      () => {
        const diag = window.__calls.findIndex((c) => c.state.diag);
        return diag >= 0 && window.__calls.slice(diag + 1).some((c) => c.state.kind === 'tick');
      },
      null,
      UNTIL_IT_HAPPENS,
    );
    const all = await calls();
    expect(all.every((c) => c.cmd === 'hbo_report')).toBe(true);
    const last = all.at(-1)!.state;
    expect(Object.keys(last)).toEqual([
      'kind',
      'present',
      't',
      'paused',
      'ended',
      'rate',
      'volume',
      'muted',
      'rs',
      'ahead',
      'seeking',
      'dur',
      'title',
      'controlsMasked',
      'overlay',
      'art',
      'show',
      'ep',
    ]);
    expect(last).toMatchObject({
      kind: 'tick',
      present: true,
      paused: true,
      ended: false,
      rate: 1,
      rs: 4,
      overlay: false,
      show: SHOW,
      ep: `${EPISODE.replace(':', '')} · ${SUBTITLE}`,
      title: `${SHOW}: ${SUBTITLE} | HBO Max`,
    });
    expect(last.dur).toBeCloseTo(20, 0);
    // Ready to play: some media after the playhead, never more than the rest of the title.
    expect(last.ahead).toBeGreaterThan(0);
    expect(last.ahead).toBeLessThanOrEqual(last.dur! - last.t! + 0.05);
    const withDiag = all.filter((c) => c.state.diag);
    expect(withDiag).toHaveLength(1);
    expect(withDiag[0]!.state.rs).toBeGreaterThanOrEqual(3);
    expect(withDiag[0]!.state.diag!.testids).toEqual(expect.arrayContaining(['player-ux-controls', 'player-ux-play-pause-button']));
    expect(withDiag[0]!.state.diag!.selectorsMatched).toEqual(['[data-testid="player-ux-controls"]', '[data-testid*="player_controls"]']);
  });

  it('sends the diagnostics where the engine keeps a loaded video at ready state 2, as WebKit does', async () => {
    page = await stage.open(WATCH_PATH, undefined, false, 0, WEBKIT_READY_STATE);
    const loaded = await page.waitForFunction(
      () => window.__calls.find((c) => c.state.rs === 2 && (c.state.ahead ?? 0) >= 2 && c.state.kind === 'tick'),
      null,
      UNTIL_IT_HAPPENS,
    );
    const since = ((await loaded.jsonValue()) as Call).at;
    await waitKind('tick', since + 1);
    const withDiag = (await calls()).filter((c) => c.state.diag);
    expect(withDiag).toHaveLength(1);
    expect(withDiag[0]!.state.diag!.testids).toContain('player-ux-play-pause-button');
  });

  it('without a video reports only kind, present and overlay, and shows no overlay', async () => {
    page = await stage.open('/catalogue');
    await cmd('overlay', 1);
    const r = await waitKind('overlay');
    expect(r.state).toEqual({ kind: 'overlay', present: false, overlay: true });
    await sleep(400);
    expect(await page.evaluate(() => document.getElementById('ruvo-overlay-host'))).toBeNull();
    for (const action of ['play', 'seek']) await cmd(action, 3);
    expect(await kinds()).toEqual(['overlay']);
  });

  it('reports the events of a command given before its loop has looked at the video', async () => {
    // The page's timers stand still, so the loop has not run when the command comes.
    page = await stage.open(WATCH_PATH, undefined, true);
    await expect
      .poll(() => page.evaluate(() => document.querySelector('video')?.readyState ?? 0), { timeout: WAIT_MS })
      .toBeGreaterThanOrEqual(3);
    await cmd('play');
    await expect.poll(kinds, { timeout: WAIT_MS }).toContain('echo:play');
  });

  it('marks the events of its own commands as echoes, later ones as events', async () => {
    await openWatch();
    const t0 = await cmd('play');
    // "playing" after "play" shows nothing new, and an event is reported only with news.
    await waitKind('echo:play', t0);
    expect(await page.evaluate(() => window.fakeService.state.clicks)).toBe(1);
    await sleep(1700);
    await page.evaluate(() => (window.fakeService.state.intended = 'pause'));
    await page.evaluate(() => document.querySelector('video')!.pause());
    // While the want lasts the bridge plays again, and its events are echoes for a while after:
    // the page's time once it did so (or once the want is over, on a machine so slow that it
    // did not), from which both are waited out on the page's clock.
    const restored = await page.waitForFunction(
      (until) => (!document.querySelector('video')!.paused || Date.now() > until) && Date.now(),
      t0 + WANT_MS,
      UNTIL_IT_HAPPENS,
    );
    const quietEnd = Math.max(t0 + WANT_MS, ((await restored.jsonValue()) as number) + QUIET_PLAY_PAUSE_MS) + 100;
    await page.waitForFunction((end) => Date.now() > end, quietEnd, UNTIL_IT_HAPPENS);
    // Outside the quiet window, the service's own pause is an event; the want (4 s) is over too.
    const t2 = await now();
    await page.evaluate(() => window.fakeService.pauseBySelf());
    await waitKind('event:pause', t2);
    const s = await cmd('seek', 7);
    await waitKind('echo:seeked', s);
    await sleep(1300);
    const t3 = await now();
    await page.evaluate(() => (document.querySelector('video')!.currentTime = 2));
    await waitKind('event:seeked', t3);
  });
});

describe('a page that fires media events of its own', () => {
  /** Fires `events` on the video as the page itself may, a few hundred at a time, for `ms` of the page's clock. */
  const fire = (events: string[], ms: number, change = false): Promise<number> =>
    page.evaluate(
      async ([names, ms, change]) => {
        const v = document.querySelector('video')!;
        let fired = 0;
        for (const end = Date.now() + (ms as number); Date.now() < end; await new Promise((r) => setTimeout(r, 0))) {
          for (let i = 0; i < 200; i++, fired++) {
            // A real change of the rate each time, or the same state announced again.
            if (change) v.playbackRate = fired % 2 ? 1.25 : 1.5;
            else v.dispatchEvent(new Event((names as string[])[fired % (names as string[]).length]!));
          }
        }
        return fired;
      },
      [events, ms, change] as const,
    );
  const eventReports = async (since: number): Promise<Call[]> =>
    (await calls()).filter((c) => c.at >= since && /^(event|echo):/.test(c.state.kind));

  it('costs a report only when the state changed, at a bounded rate, and a command is still reported', async () => {
    await openWatch();
    // The bridge's last report shows the loaded video as it stays: on a loaded machine the
    // first report of it may come after the test fired its first events, and that one is news.
    await page.waitForFunction(
      () => {
        const v = document.querySelector('video')!;
        const last = window.__calls.at(-1)?.state;
        const loaded = v.readyState === v.HAVE_ENOUGH_DATA || v.networkState !== v.NETWORK_LOADING;
        return loaded && last?.present === true && last.rs === v.readyState && last.dur === v.duration && last.paused === v.paused;
      },
      null,
      UNTIL_IT_HAPPENS,
    );
    // Announcing the state again changes nothing: no report, paused or playing.
    const calm = await now();
    expect(await fire(['ratechange', 'play', 'pause', 'seeked', 'waiting', 'playing'], 1000)).toBeGreaterThan(1000);
    expect(await eventReports(calm)).toEqual([]);
    await startPlaying();
    const playing = await now();
    await fire(['ratechange', 'seeked'], 1000);
    expect((await eventReports(playing)).filter((c) => c.at > playing + 100)).toEqual([]);

    // Real changes of the rate, thousands a second: the reports of them come at most ten a
    // second by the page's own clock; a seek asked meanwhile is reported all the same.
    const busy = await now();
    const changes = fire([], 2000, true);
    const seekAt = await cmd('seek', 7);
    const fired = await changes;
    const end = await now();
    await page.waitForFunction(
      (s) => window.__calls.some((c) => c.at >= s && c.state.seeking === false && Math.abs(c.state.t! - 7) < 1),
      seekAt,
      UNTIL_IT_HAPPENS,
    );
    const during = (await eventReports(busy)).filter((c) => c.at <= end);
    expect(fired).toBeGreaterThan(2000);
    expect(during.length).toBeGreaterThan(0);
    expect(during.length).toBeLessThanOrEqual(Math.ceil((end - busy) / 100) + 1);
  });
});

describe('play and pause for the room', () => {
  it('undoes a pause the service makes by itself while the want lasts, not after', async () => {
    await openWatch();
    await startPlaying();
    const t0 = await cmd('play');
    // Already playing: no click, the want window alone guards it.
    await sleep(1000);
    await page.evaluate(() => window.fakeService.pauseBySelf());
    await page.waitForFunction(() => !document.querySelector('video')!.paused, null, { timeout: 2000 });
    expect(await page.evaluate(() => window.fakeService.state.clicks)).toBe(0);
    expect(await kinds(t0)).toContain('echo:pause');
    await sleep(Math.max(0, t0 + 4300 - (await now())));
    await page.evaluate(() => window.fakeService.pauseBySelf());
    await sleep(500);
    expect(await page.evaluate(() => document.querySelector('video')!.paused)).toBe(true);
  });

  it('plays the element itself 600 ms after a click the service ignored', async () => {
    await openWatch();
    await page.evaluate(() => (window.fakeService.state.ignoreClicks = true));
    const t0 = await cmd('play');
    const played = await waitKind('echo:play', t0);
    expect(await page.evaluate(() => window.fakeService.state.clicks)).toBe(1);
    expect(played.at - t0).toBeGreaterThanOrEqual(590);
    expect(played.at - t0).toBeLessThan(1400);
  });

  it('tries again at 1500 ms when the element refused at 600 ms', async () => {
    await openWatch();
    const t0 = await page.evaluate(() => {
      window.fakeService.state.ignoreClicks = true;
      const v = document.querySelector('video')!;
      const play = v.play.bind(v);
      const until = Date.now() + 1000;
      v.play = () => (Date.now() < until ? Promise.reject(new DOMException('not yet')) : play());
      window.__ruvoHbo!.cmd('play');
      return Date.now();
    });
    const played = await waitKind('echo:play', t0);
    expect(played.at - t0).toBeGreaterThanOrEqual(1490);
    expect(played.at - t0).toBeLessThan(2400);
  });

  it('pauses through the button, so the service keeps it paused', async () => {
    await openWatch();
    await startPlaying();
    const t0 = await cmd('pause');
    await waitKind('echo:pause', t0);
    await sleep(2000);
    expect(await page.evaluate(() => [document.querySelector('video')!.paused, window.fakeService.state.undone])).toEqual([true, 0]);
  });

  it('a pause the service refuses costs a bounded number of events, reports and frames, and the room waits for the member', async () => {
    await openWatch();
    await startPlaying();
    await page.evaluate(() => {
      window.fakeService.state.ignoreClicks = true;
      const v = document.querySelector('video')!;
      (window as any).__events = 0;
      for (const name of ['play', 'pause']) v.addEventListener(name, () => (window as any).__events++);
    });
    // The member's side, as the page runs it: the streaming player fed with the bridge's reports,
    // driven by the sync client, in a room that is paused where the video is.
    const frames: string[] = [];
    const player = new RemoteVideoPlayer(
      (action, value) => void page.evaluate(([a, v]) => window.__ruvoHbo!.cmd(a!, v), [action, value] as const),
    );
    const client = new SyncClient(
      {
        clientId: 'a1b2c3d4e5f6',
        clock: () => performance.now(),
        send: (raw) => {
          const f = JSON.parse(raw) as { t: string; d: { state?: string } };
          frames.push(f.t === 'report.buffer' ? `${f.t} ${f.d.state}` : f.t);
        },
        schedule: (fn, ms) => {
          const id = setTimeout(fn, ms);
          return () => clearTimeout(id);
        },
      },
      player,
      SEEK_ONLY_PARAMS,
    );
    player.attach({ stalled: () => client.stalled(), ready: () => client.ready() });
    let fed = (await calls()).length;
    const feed = async (): Promise<void> => {
      const all = await calls();
      for (const c of all.slice(fed)) player.update(c.state);
      fed = all.length;
    };
    await feed();
    client.connected();
    for (let i = 0; i < 3; i++) {
      const c0 = performance.now();
      client.receive(JSON.stringify({ v: 1, t: 'clock.pong', d: { c0, s1: c0, s2: c0 } }));
    }
    const reportsBefore = fed;
    const at = player.now();
    client.receive(
      JSON.stringify({
        v: 1,
        t: 'welcome',
        d: {
          seq: 1,
          playback: {
            paused: true,
            rate: 1,
            anchorMediaTime: at,
            anchorServerTime: performance.now(),
            waitingFor: [],
            version: 1,
            content: null,
          },
          participants: [],
        },
      }),
    );
    const end = Date.now() + 10000;
    while (Date.now() < end) {
      await feed();
      await sleep(100);
    }
    client.disconnected();
    const events = await page.evaluate(() => (window as any).__events as number);
    const reports = fed - reportsBefore;
    const sent = frames.filter((f) => f !== 'clock.ping' && f !== 'hello');
    // A few spaced tries per ask, three asks: tens of events, not thousands; the reports are the
    // four ticks a second and one per event; the room hears one stall.
    const seen = `${events} events, ${reports} reports, frames ${sent.join(',')}`;
    expect(events, seen).toBeLessThanOrEqual(30);
    expect(reports, seen).toBeLessThanOrEqual(40 + 2 * events);
    expect(sent, seen).toEqual(['report.buffer stalled']);
    expect(await page.evaluate(() => window.fakeService.state.clicks)).toBeLessThanOrEqual(3);
  });

  it('seeks, changes rate and volume within their rules', async () => {
    await openWatch();
    await cmd('seek', -5);
    await page.waitForFunction(() => document.querySelector('video')!.currentTime === 0, null, UNTIL_IT_HAPPENS);
    await cmd('rate', 1.5);
    await cmd('volume', 0);
    expect(await page.evaluate(() => [document.querySelector('video')!.playbackRate, document.querySelector('video')!.muted])).toEqual([
      1.5,
      true,
    ]);
    await cmd('volume', 0.5);
    expect(await page.evaluate(() => [document.querySelector('video')!.volume, document.querySelector('video')!.muted])).toEqual([
      0.5,
      false,
    ]);
    await cmd('rate', 100); // refused by the element: the rate stays
    expect(await page.evaluate(() => document.querySelector('video')!.playbackRate)).toBe(1.5);
  });
});

describe("the fake site's seek time", () => {
  it('holds the video where a seek put it, playing and without a pause, until the seek time has passed', async () => {
    // The site's timers are faked and stopped: the hold ends when the test moves them on, not by the machine's speed.
    page = await stage.open(WATCH_PATH, undefined, true, 400);
    await page.waitForFunction(() => (document.querySelector('video')?.readyState ?? 0) >= 3, null, UNTIL_IT_HAPPENS);
    await startPlaying();
    await pauseSoon();
    const seekAt = await cmd('seek', 5);
    const video = () =>
      page.evaluate(() => {
        const v = document.querySelector('video')!;
        return { t: v.currentTime, paused: v.paused, rate: v.playbackRate, held: window.fakeService.state.held };
      });
    await page.waitForFunction(() => !document.querySelector('video')!.seeking, null, { ...UNTIL_IT_HAPPENS, polling: 50 });
    await sleep(300);
    const held = await video();
    expect(held).toMatchObject({ paused: false, rate: 0, held: 1 });
    expect(held.t).toBeGreaterThanOrEqual(5);
    await sleep(300);
    expect((await video()).t).toBe(held.t);
    await page.clock.runFor(400);
    await page.waitForFunction((t) => document.querySelector('video')!.currentTime > t + 0.2, held.t, { ...UNTIL_IT_HAPPENS, polling: 50 });
    expect(await video()).toMatchObject({ paused: false, rate: 1, held: 1 });
    expect(await kinds(seekAt)).not.toContain('echo:pause');
  });
});

describe('mask', () => {
  it('hides the control bar, comes back after the service re-renders, and goes with "controls" 1', async () => {
    await openWatch();
    const bar = () => page.evaluate(() => getComputedStyle(document.querySelector('[data-testid="player-ux-controls"]')!).visibility);
    await page.waitForFunction(() => document.getElementById('ruvo-hide-hbo-controls')?.parentNode === document.head);
    expect(await bar()).toBe('hidden');
    expect((await calls()).at(-1)!.state.controlsMasked).toBe(2);
    // Read in the same task as the re-render: the bridge may put the mask back before another call arrives.
    const afterRerender = await page.evaluate(() => {
      window.fakeService.rerender();
      return getComputedStyle(document.querySelector('[data-testid="player-ux-controls"]')!).visibility;
    });
    expect(afterRerender).toBe('visible');
    await page.waitForFunction(() => document.getElementById('ruvo-hide-hbo-controls')?.isConnected, null, UNTIL_IT_HAPPENS);
    expect(await bar()).toBe('hidden');
    await overlayOn();
    const t = await cmd('controls', 1);
    const r = await waitKind('controls', t);
    expect(r.state.controlsMasked).toBe(-1);
    expect(await bar()).toBe('visible');
    expect(await page.evaluate(() => getComputedStyle(document.getElementById('ruvo-overlay-host')!).display)).toBe('none');
  });
});

describe('artwork', () => {
  /** Goes to the player inside the page application; answers the art of the next reports. */
  async function artWhileWatching(id: string, want: string | null): Promise<string | null | undefined> {
    const t = await page.evaluate((path) => {
      history.pushState({}, '', path);
      document.querySelector('[data-testid="details-hero-container"]')?.remove();
      document.body.appendChild(document.createElement('video'));
      return Date.now();
    }, `/video/watch/${id}/${id}`);
    await page
      .waitForFunction(([s, w]) => window.__calls.some((c) => c.at > (s as number) && c.state.art === w), [t, want] as const, {
        timeout: 3000,
      })
      .catch(() => undefined);
    return (await calls()).filter((c) => c.at > t && c.state.present).at(-1)?.state.art;
  }

  it('takes the watched title tile, ignores bad tiles, and falls back to the hero image', async () => {
    page = await stage.open('/catalogue');
    await page.waitForFunction(() => window.__calls.length > 0);
    expect(await artWhileWatching(WATCH_ID, sized('tile-watch'))).toBe(sized('tile-watch'));
    // That tile's image is on another host.
    const elsewhere = OTHER_ID.replace('abcdefab', '12345678');
    expect(await artWhileWatching(elsewhere, null)).toBeNull();
    page = await stage.open('/title/x');
    await page.waitForFunction(() => [...document.images].every((i) => i.naturalWidth > 0));
    await sleep(1100);
    // The widest image that is not a banner.
    expect(await artWhileWatching(OTHER_ID, sized('hero-wide'))).toBe(sized('hero-wide'));
  });

  it('forgets the hero image after 30 minutes', async () => {
    page = await stage.open('/title/x', undefined, true);
    await page.waitForFunction(() => [...document.images].every((i) => i.naturalWidth > 0));
    const artSeen = async (want: string | null, since = 0): Promise<string | null | undefined> => {
      // The loop runs on the page's faked timers: move them on until a report shows `want`.
      let art: string | null | undefined;
      for (let i = 0; i < 40 && art !== want; i++) {
        await page.clock.runFor(250);
        const last = (await calls()).at(-1);
        if (last?.state.present && last.at >= since) art = last.state.art;
      }
      return art;
    };
    await page.clock.runFor(1100);
    await page.evaluate((path) => {
      // The service's own page application leaves the title page for the player.
      history.pushState({}, '', path);
      document.querySelector('[data-testid="details-hero-container"]')?.remove();
      document.body.appendChild(document.createElement('video'));
    }, `/video/watch/${OTHER_ID}/${OTHER_ID}`);
    expect(await artSeen(sized('hero-wide'))).toBe(sized('hero-wide'));
    await page.clock.fastForward('31:00');
    expect(await artSeen(null, await now())).toBeNull();
  });
});

describe('names', () => {
  it('keeps the last names while the service hides its title, and drops them for another video', async () => {
    await openWatch();
    // The state of the first report after `since`, once one has come.
    const nextState = async (since: number) => {
      const handle = await page.waitForFunction((s) => window.__calls.find((c) => c.at > s)?.state, since, UNTIL_IT_HAPPENS);
      return (await handle.jsonValue()) as HboSnapshot;
    };
    let t = await page.evaluate(() => (document.querySelector('[data-testid="player-ux-asset-subtitle"]')!.remove(), Date.now()));
    expect((await nextState(t)).ep).toBe('T1 E2');
    t = await page.evaluate(() => (document.querySelector('[data-testid="player-ux-asset-title"]')!.remove(), Date.now()));
    expect(await nextState(t)).toMatchObject({ show: SHOW, ep: 'T1 E2' });
    t = await page.evaluate((id) => (history.pushState({}, '', `/video/watch/${id}/${id}`), Date.now()), OTHER_ID);
    expect(await nextState(t)).toMatchObject({ show: '', ep: '' });
  });
});

describe('overlay', () => {
  const intents = async (since: number) => (await kinds(since)).filter((k) => k.startsWith('ruvo:'));
  const inOverlay = <T>(fn: (root: ShadowRoot) => T): Promise<T> => page.evaluate(`(${fn.toString()})(window.__overlayRoot)`) as Promise<T>;

  it('turns clicks into intents by thirds, and a double click in the middle into full screen', async () => {
    await openWatch();
    await overlayOn();
    let t = await now();
    await page.mouse.click(200, 150);
    await page.mouse.click(800, 150);
    expect(await intents(t)).toEqual(['ruvo:back', 'ruvo:fwd']);

    t = await now();
    await page.mouse.click(500, 150);
    const toggle = await waitKind('ruvo:toggle', t);
    expect(toggle.at - t).toBeGreaterThanOrEqual(220);
    // The toggles show the assumed state at once, before the room answers.
    expect(await inOverlay((r) => r.querySelector('.bar button[data-action="toggle"]')!.getAttribute('aria-label'))).toBe('Pausar');
    // Unanswered, it goes back to what the player shows.
    await expect
      .poll(() => inOverlay((r) => r.querySelector('.bar button[data-action="toggle"]')!.getAttribute('aria-label')), { timeout: WAIT_MS })
      .toBe('Reproduzir');

    t = await now();
    await page.mouse.dblclick(500, 150);
    await page.mouse.dblclick(150, 150);
    await expect.poll(() => intents(t), { timeout: WAIT_MS }).toEqual(['ruvo:fullscreen', 'ruvo:back', 'ruvo:back']);
    expect(await page.evaluate(() => document.querySelector('video')!.paused)).toBe(true);
  });

  it('takes its keys before the service, swallows the drawer keys and lets the others pass', async () => {
    await openWatch();
    await overlayOn();
    let t = await now();
    for (let i = 0; i < 3; i++) await page.keyboard.down('Space');
    await page.keyboard.up('Space');
    for (let i = 0; i < 3; i++) await page.keyboard.down('ArrowLeft');
    await page.keyboard.up('ArrowLeft');
    await page.keyboard.press('ArrowUp');
    await page.keyboard.press('KeyF');
    await page.keyboard.press('Escape');
    await expect
      .poll(() => intents(t), { timeout: WAIT_MS })
      .toEqual(['ruvo:toggle', 'ruvo:back', 'ruvo:back', 'ruvo:back', 'ruvo:fullscreen', 'ruvo:escape']);
    expect(await page.evaluate(() => [window.fakeService.state.lastKey, document.body.dataset.drawer])).toEqual([undefined, undefined]);
    await page.keyboard.press('KeyQ');
    expect(await page.evaluate(() => window.fakeService.state.lastKey)).toBe('KeyQ');

    // With the service's own controls shown, every key is the service's.
    await cmd('controls', 1);
    t = await now();
    await page.keyboard.press('Space');
    await page.keyboard.press('ArrowDown');
    expect(await intents(t)).toEqual([]);
    expect(await page.evaluate(() => [window.fakeService.state.lastKey, document.body.dataset.drawer])).toEqual(['ArrowDown', 'ArrowDown']);
  });

  it('seeks by the progress slider only when let go, and keeps the volume to this member', async () => {
    await openWatch();
    await overlayOn();
    const t = await now();
    const dragged = await inOverlay((r) => {
      const scrub = r.querySelector<HTMLInputElement>('.scrub')!;
      scrub.value = '250';
      scrub.dispatchEvent(new Event('input', { bubbles: true }));
      return r.querySelector('.time')!.textContent;
    });
    expect(dragged).toBe('0:05 / 0:20');
    await sleep(600);
    // Dragging shows the time without moving the player, and the redraws leave it alone.
    expect(await inOverlay((r) => r.querySelector('.time')!.textContent)).toBe('0:05 / 0:20');
    expect(await page.evaluate(() => document.querySelector('video')!.currentTime)).toBe(0);
    await inOverlay((r) => r.querySelector('.scrub')!.dispatchEvent(new Event('change', { bubbles: true })));
    const seek = await waitKind('ruvo:seek', t);
    expect(seek.state.to).toBeCloseTo(5, 1);

    const v = Date.now();
    await inOverlay((r) => {
      const volume = r.querySelector<HTMLInputElement>('.volume')!;
      volume.value = '0';
      volume.dispatchEvent(new Event('input', { bubbles: true }));
    });
    expect(await page.evaluate(() => [document.querySelector('video')!.volume, document.querySelector('video')!.muted])).toEqual([0, true]);
    expect((await intents(v)).filter((k) => k !== 'ruvo:seek')).toEqual([]);
  });

  it('fades out while playing and the pointer rests, never while paused; swallows the wheel', async () => {
    await openWatch();
    await overlayOn();
    const idle = () => inOverlay((r) => r.querySelector('.layer')!.classList.contains('idle'));
    await page.mouse.move(500, 100);
    await sleep(3200);
    expect(await idle()).toBe(false);
    await startPlaying();
    await page.mouse.move(520, 120);
    await expect.poll(idle, { timeout: WAIT_MS }).toBe(true);
    await page.mouse.move(600, 200);
    expect(await idle()).toBe(false);
    await page.mouse.wheel(0, 300);
    expect(await page.evaluate(() => document.body.dataset.drawer)).toBeUndefined();
  });
});
