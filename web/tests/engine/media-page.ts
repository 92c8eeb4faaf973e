// Runs inside a page, in Chromium or in the real program's WebKit: the page's own video player
// and the sync client over a real video element, through the situations where the engines were
// seen to differ. Each scenario answers whether it went as the room needs, and what it saw.
import { Html5Player } from '@ruvo/providers';
import type { PlaybackState } from '@ruvo/protocol';
import { DEFAULT_PARAMS, SyncClient } from '@ruvo/sync-core';

export interface Outcome {
  ok: boolean;
  /** What was measured, short, for the table that sets the engines side by side. */
  seen: string;
}

/** Where the test serves each clip. */
export interface Clips {
  /** 10 s, with sound. */
  clip: string;
  /** 20 s, with sound, over a link slower than its bit rate. */
  slow: string;
  /** Its bytes after the first quarter come only some seconds after the first request. */
  held: string;
  /** 10 s of H.264 and AAC in MP4. */
  mp4: string;
}

const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

async function waitFor(check: () => boolean, ms: number): Promise<boolean> {
  const end = performance.now() + ms;
  while (performance.now() < end) {
    if (check()) return true;
    await sleep(20);
  }
  return check();
}

/** A video element with sound, its player, and what happened to them. */
function stage(src: string) {
  const el = document.createElement('video');
  document.body.append(el);
  const calls: string[] = [];
  const refusals: string[] = [];
  const events: Record<string, number> = {};
  for (const type of ['playing', 'waiting', 'seeking', 'seeked', 'loadstart'])
    el.addEventListener(type, () => (events[type] = (events[type] ?? 0) + 1));
  // The player swallows a refused play, as the sync client asks again; note why it was refused.
  el.play = function play(this: HTMLVideoElement) {
    const started = HTMLMediaElement.prototype.play.call(this);
    started.catch((e: Error) => refusals.push(e.name));
    return started;
  };
  const player = new Html5Player(el);
  player.attach({ stalled: () => calls.push('stalled'), ready: () => calls.push('ready') });
  el.src = src;
  /** What every scenario tells besides its own figures. */
  const state = () => `paused:${el.paused} refused:${refusals.join(',') || '-'}`;
  const close = () => {
    el.pause();
    el.removeAttribute('src');
    el.load();
    el.remove();
  };
  return { el, player, calls, refusals, events, state, close };
}

async function loaded(el: HTMLVideoElement): Promise<boolean> {
  return waitFor(() => el.readyState >= 1 && Number.isFinite(el.duration), 10000);
}

/** Whether the element's position passes `from` + `by` seconds within `ms`. */
function runsOn(el: HTMLVideoElement, from: number, by: number, ms: number): Promise<boolean> {
  return waitFor(() => el.currentTime > from + by, ms);
}

/** The rate at which the position moves against the page's clock over `ms`. */
async function measuredRate(el: HTMLVideoElement, ms: number): Promise<number> {
  const t0 = el.currentTime;
  const w0 = performance.now();
  await sleep(ms);
  return (el.currentTime - t0) / ((performance.now() - w0) / 1000);
}

const fmt = (x: number) => x.toFixed(3);

/**
 * On a link at 70% of the clip's bit rate, 15 s of trying to play: one report per 3 s at most.
 * Without a debounce WebKit's flapping on such a link gave 18 stops in 30 s.
 */
const MAX_SLOW_LINK_REPORTS = 5;
/** Seeks in the seek-after-seek scenario: WebKit with a sound output froze after 6 of 101. */
const SEEKS = 24;
/**
 * A seek that froze runs on after the watchdog's tries: a stall after 0.5 s, a reload 2 s into
 * it, another 2 s later. A bound against a hang, well beyond that.
 */
const RUNS_ON_WITHIN_MS = 12000;

export const SCENARIOS: Record<string, (clips: Clips) => Promise<Outcome>> = {
  /** The room says play; nobody clicked anything. */
  async 'play without a gesture'(clips) {
    const s = stage(clips.clip);
    const sent: string[] = [];
    const offsetMs = 1e6;
    let client: SyncClient | undefined = undefined;
    const serverNow = () => performance.now() + offsetMs;
    client = new SyncClient(
      {
        clientId: '0a1b2c3d4e5f',
        clock: () => performance.now(),
        send: (raw) => {
          const f = JSON.parse(raw) as { t: string; d: { c0: number } };
          sent.push(f.t);
          if (f.t === 'clock.ping')
            setTimeout(() =>
              client?.receive(JSON.stringify({ v: 1, t: 'clock.pong', d: { c0: f.d.c0, s1: serverNow(), s2: serverNow() } })),
            );
        },
        schedule: (fn, ms) => {
          const id = setTimeout(fn, ms);
          return () => clearTimeout(id);
        },
      },
      s.player,
      DEFAULT_PARAMS,
    );
    client.connected();
    await loaded(s.el);
    const playback: PlaybackState = {
      paused: false,
      rate: 1,
      anchorMediaTime: 0,
      anchorServerTime: serverNow(),
      waitingFor: [],
      version: 1,
      content: null,
    };
    client.receive(JSON.stringify({ v: 1, t: 'welcome', d: { seq: 1, playback, participants: [] } }));
    // An engine's first sound can take seconds to open its output.
    const runs = await runsOn(s.el, 0, 1, 10000);
    client.disconnected();
    const seen = `runs:${runs} t:${fmt(s.el.currentTime)} muted:${s.el.muted} ${s.state()}`;
    s.close();
    return { ok: runs && !s.el.muted, seen };
  },

  /** The kind of file most people have. */
  async 'H.264/AAC file'(clips) {
    const s = stage(clips.mp4);
    const can = s.el.canPlayType('video/mp4; codecs="avc1.42E01E, mp4a.40.2"');
    const opened = await loaded(s.el);
    s.player.play();
    const runs = opened && (await runsOn(s.el, 0, 1, 5000));
    const seen = `canPlayType:"${can}" runs:${runs} error:${s.el.error?.code ?? '-'} ${s.state()}`;
    s.close();
    return { ok: can !== '' && runs, seen };
  },

  /** The room seeks while paused, then plays. */
  async 'paused seek, then play'(clips) {
    const s = stage(clips.clip);
    await loaded(s.el);
    s.player.seek(4);
    await waitFor(() => !s.el.seeking && (s.events.seeked ?? 0) > 0, 5000);
    s.player.play();
    const runs = await runsOn(s.el, 4, 1, 4000);
    const buffering = s.player.isBuffering();
    const seen = `runs:${runs} playing-events:${s.events.playing ?? 0} rs:${s.el.readyState} buffering:${buffering} reports:${s.calls.join(',') || '-'} ${s.state()}`;
    s.close();
    return { ok: runs && !buffering && s.calls.length === 0, seen };
  },

  /** The room seeks while the video plays. */
  async 'seek while playing'(clips) {
    const s = stage(clips.clip);
    await loaded(s.el);
    s.player.play();
    const started = await runsOn(s.el, 0, 0.5, 4000);
    const playingBefore = s.events.playing ?? 0;
    s.player.seek(6);
    const runs = started && (await runsOn(s.el, 6, 1, 4000));
    const buffering = s.player.isBuffering();
    const seen = `runs:${runs} playing-events-after:${(s.events.playing ?? 0) - playingBefore} rs:${s.el.readyState} buffering:${buffering} reports:${s.calls.join(',') || '-'} ${s.state()}`;
    s.close();
    return { ok: runs && !buffering && s.calls.length === 0, seen };
  },

  /** The reconciler's nudges reach the element; rates no engine plays well are kept out. */
  async 'rate nudges'(clips) {
    const s = stage(clips.clip);
    await loaded(s.el);
    s.player.play();
    await runsOn(s.el, 0, 0.3, 4000);
    // The rates the position really moved at are shown, not judged: a loaded machine skews them.
    s.player.setRate(1.04);
    const set = [s.el.playbackRate];
    await sleep(300);
    const fast = await measuredRate(s.el, 1500);
    s.player.setRate(0.96);
    set.push(s.el.playbackRate);
    await sleep(300);
    const slow = await measuredRate(s.el, 1500);
    for (const rate of [17, 0.05, 0, -1]) {
      s.player.setRate(rate);
      set.push(s.el.playbackRate);
    }
    const seen = `set 1.04,0.96,17,0.05,0,-1->${set.join(',')} moved at ${fmt(fast)},${fmt(slow)} ${s.state()}`;
    s.close();
    return { ok: set.join() === '1.04,0.96,2,0.5,0.5,0.5', seen };
  },

  /** The media comes over a link slower than its bit rate: a few stall reports, not dozens. */
  async 'slow link'(clips) {
    const s = stage(clips.slow);
    await loaded(s.el);
    s.player.play();
    await sleep(15000);
    const stalls = s.calls.filter((c) => c === 'stalled').length;
    const seen = `waiting-events:${s.events.waiting ?? 0} stall-reports:${stalls} t:${fmt(s.el.currentTime)} ${s.state()}`;
    s.close();
    return { ok: stalls >= 1 && stalls <= MAX_SLOW_LINK_REPORTS, seen };
  },

  /** The media stops arriving while "playing": reported, loaded again a bounded number of times, over when it runs. */
  async 'stuck player'(clips) {
    const s = stage(clips.held);
    await loaded(s.el);
    s.player.play();
    const stalled = await waitFor(() => s.calls.includes('stalled'), 10000);
    const seeksAtStall = s.events.seeking ?? 0;
    await waitFor(() => s.calls.includes('ready'), 15000);
    // Each reload puts the element back where it stood, a seek.
    const tries = (s.events.seeking ?? 0) - seeksAtStall;
    const seen = `reports:${s.calls.join(',') || '-'} tries:${tries} reloads:${(s.events.loadstart ?? 1) - 1} t:${fmt(s.el.currentTime)} ${s.state()}`;
    s.close();
    // Whether the engine resumes once the media flows again is shown, not judged: WebKit now and
    // then keeps waiting on its first download.
    return { ok: stalled && s.calls.filter((c) => c === 'stalled').length === 1 && tries >= 1 && tries <= 3, seen };
  },
  /**
   * Seek after seek, paused and playing in turn, on a clip with sound: each one runs on. With a
   * sound output WebKit now and then freezes after a seek ("playing", readyState 2, no
   * "waiting"); the player must restart it within its watchdog's tries.
   */
  async 'every seek runs on'(clips) {
    const s = stage(clips.clip);
    await loaded(s.el);
    s.player.play();
    const stuck: string[] = [];
    let stalls = 0;
    for (let i = 0; i < SEEKS; i++) {
      const paused = i % 2 === 1;
      if (paused) s.player.pause();
      const target = 1 + ((i * 37) % 60) / 10;
      s.player.seek(target);
      await waitFor(() => !s.el.seeking, 5000);
      if (paused) s.player.play();
      if (!(await runsOn(s.el, target, 0.5, RUNS_ON_WITHIN_MS))) {
        stuck.push(`${target.toFixed(1)}:rs${s.el.readyState}`);
        break;
      }
      // A stall of this seek ends before the next one, so that each seek has the watchdog's every try.
      if (s.calls.at(-1) === 'stalled') {
        stalls += 1;
        await waitFor(() => s.calls.at(-1) !== 'stalled', 3000);
      }
    }
    const seen = `seeks:${SEEKS} stalls:${stalls} reloads:${(s.events.loadstart ?? 1) - 1} stuck:${stuck.join(',') || '-'} ${s.state()}`;
    s.close();
    return { ok: stuck.length === 0, seen };
  },
};

/** Runs one scenario; one that throws has failed, and says why. */
export async function runOne(name: string, clips: Clips): Promise<Outcome> {
  try {
    return await SCENARIOS[name]!(clips);
  } catch (e) {
    return { ok: false, seen: `threw ${(e as Error).name}: ${(e as Error).message}` };
  }
}

/** Runs every scenario in turn, handing each outcome to `report` as one JSON line. */
export async function runAll(clips: Clips, report: (line: string) => void): Promise<void> {
  for (const name of Object.keys(SCENARIOS)) report(JSON.stringify({ name, ...(await runOne(name, clips)) }));
}
