// Html5Player over a real video element in Chromium, playing a clip served from loopback.
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { lowerMedian } from '@ruvo/providers';
import type * as PageModule from './html5-page';
import { usePagePerTest } from './support/clip-stage';

declare global {
  interface Window {
    t: typeof PageModule;
    rig: PageModule.Rig;
  }
}

/** Bounded waits inside the page (ms). */
const WAIT_MS = 15000;

const stage = usePagePerTest(join(__dirname, 'html5-page.ts'), 't');

/** A clip route whose bytes after the first quarter (about 2.5 s of media) wait for a release. */
let heldRoutes = 0;
function heldClip(): string {
  const path = `/held-${++heldRoutes}.webm`;
  stage.server.media(path, stage.clip, Math.floor(stage.clip.length / 4));
  return path;
}

async function loadClip(): Promise<void> {
  await stage.page.evaluate(async (src) => {
    window.rig = new window.t.Rig(src);
    await window.t.nextEvent(window.rig.el, 'canplaythrough');
  }, stage.server.origin + '/clip.webm');
}

/** Plays a held clip until the player has reported its stall; answers the clip's route. */
async function playHeldClipUntilItStalls(): Promise<string> {
  const path = heldClip();
  await stage.page.evaluate((src) => {
    window.rig = new window.t.Rig(src);
    window.rig.player.play();
  }, stage.server.origin + path);
  await stage.page.waitForFunction(() => window.rig.calls.length > 0, null, { timeout: WAIT_MS });
  return path;
}

describe('Html5Player seek latency', () => {
  it('starts at the given latency and then follows the lower median of measured seeks', async () => {
    await loadClip();
    const got = await stage.page.evaluate(async () => {
      const { rig } = window;
      const before = rig.player.caps.seekLatencyMs;
      for (const sec of [2, 6, 4, 8, 1]) await rig.seek(sec);
      return { before, samples: [...rig.player.seekSamples], latency: rig.player.caps.seekLatencyMs };
    });
    expect(got.before).toBe(150);
    expect(got.samples).toHaveLength(5);
    for (const ms of got.samples) expect(ms).toBeGreaterThan(0);
    expect(got.latency).toBe(lowerMedian(got.samples));
  });

  it('leaves out a seek that took over a second and a seek it did not make', async () => {
    await loadClip();
    const counts = await stage.page.evaluate(async () => {
      const { rig } = window;
      await rig.seek(2);
      const afterOne = rig.player.seekSamples.length;
      const landed = window.t.nextEvent(rig.el, 'seeked');
      rig.player.seek(5);
      rig.clockOffsetMs += 1200;
      await landed;
      const afterSlow = rig.player.seekSamples.length;
      const landedToo = window.t.nextEvent(rig.el, 'seeked');
      rig.el.currentTime = 7;
      await landedToo;
      return [afterOne, afterSlow, rig.player.seekSamples.length];
    });
    expect(counts).toEqual([1, 1, 1]);
  });
});

describe('Html5Player seeks', () => {
  it.each([
    { name: 'below 0 goes to 0', to: -3, want: 'start' },
    { name: 'beyond the end goes to the end', to: 1e6, want: 'end' },
    { name: 'inside the media goes there', to: 4.5, want: 4.5 },
  ])('$name', async ({ to, want }) => {
    await loadClip();
    const got = await stage.page.evaluate(async (to) => {
      const { rig } = window;
      await rig.seek(3); // start away from both ends
      await rig.seek(to);
      return { at: rig.player.now(), duration: rig.el.duration };
    }, to);
    expect(got.at).toBeCloseTo(want === 'start' ? 0 : want === 'end' ? got.duration : (want as number), 6);
  });

  it('ignores a seek to no number', async () => {
    await loadClip();
    const at = await stage.page.evaluate(async () => {
      await window.rig.seek(3);
      window.rig.player.seek(Number.NaN);
      return [window.rig.el.seeking, window.rig.player.now()];
    });
    expect(at).toEqual([false, 3]);
  });
});

describe('Html5Player stalls', () => {
  it('reports a stall once and its end once while playing', async () => {
    const path = await playHeldClipUntilItStalls();
    expect(await stage.page.evaluate(() => [window.rig.calls, window.rig.player.isBuffering()])).toEqual([['stalled'], true]);

    stage.server.release(path);
    await stage.page.waitForFunction(() => window.rig.calls.length > 1, null, { timeout: WAIT_MS });
    const resumedAt = await stage.page.evaluate(() => window.rig.player.now());
    // Let it play on for a second of media: no further report may come.
    await stage.page.waitForFunction((t) => window.rig.player.now() > t + 1, resumedAt, { timeout: WAIT_MS });
    const after = await stage.page.evaluate(() => ({
      calls: window.rig.calls,
      playing: window.rig.player.isPlaying(),
      buffering: window.rig.player.isBuffering(),
    }));
    expect(after).toEqual({ calls: ['stalled', 'ready'], playing: true, buffering: false });
  });

  it.each([
    { name: 'announces it', silenced: [] },
    // The browser does not always announce readiness for a paused element; then the buffer poll
    // must notice. Stopping the events on their way down to the element plays that browser.
    { name: 'does not announce it', silenced: ['playing', 'canplay', 'canplaythrough', 'seeked'] },
  ])('ends a stall that the room paused once the media has come in, when the browser $name', async ({ silenced }) => {
    const path = await playHeldClipUntilItStalls();
    await stage.page.evaluate((silenced) => {
      const { rig } = window;
      rig.player.pause();
      for (const type of silenced) window.addEventListener(type, (e) => e.stopPropagation(), true);
      rig.player.attach({
        stalled: () => rig.calls.push('stalled'),
        ready: () => rig.calls.push(`ready with ${rig.player.bufferedAhead() >= 2 ? 'enough' : 'too little'} buffered`),
      });
    }, silenced);

    stage.server.release(path);
    await stage.page.waitForFunction(() => window.rig.calls.length > 1, null, { timeout: WAIT_MS });
    const after = await stage.page.evaluate(() => ({ calls: window.rig.calls, playing: window.rig.player.isPlaying() }));
    expect(after.playing).toBe(false);
    expect(after.calls).toEqual(['stalled', silenced.length ? 'ready with enough buffered' : expect.stringMatching(/^ready/)]);
  });

  it('reports nothing for a seek inside buffered media', async () => {
    await loadClip();
    const got = await stage.page.evaluate(async () => {
      const { rig } = window;
      rig.player.play();
      await window.t.nextEvent(rig.el, 'playing');
      await rig.seek(6);
      // Longer than the stall test's delay, measured in media played.
      const from = rig.player.now();
      while (rig.player.now() < from + 0.5) await window.t.nextEvent(rig.el, 'timeupdate');
      return rig.calls;
    });
    expect(got).toEqual([]);
  });
});

describe('Html5Player state', () => {
  it('counts the end of the media as playing and does not start again there', async () => {
    await loadClip();
    const got = await stage.page.evaluate(async () => {
      const { rig } = window;
      await rig.seek(rig.el.duration - 0.5);
      const ended = window.t.nextEvent(rig.el, 'ended');
      rig.player.play();
      await ended;
      rig.player.play();
      return { playing: rig.player.isPlaying(), paused: rig.el.paused, buffering: rig.player.isBuffering() };
    });
    expect(got).toEqual({ playing: true, paused: true, buffering: false });
  });

  it.each([
    { name: 'without a source', src: undefined, event: undefined, active: false },
    { name: 'once the metadata is known', src: '/clip.webm', event: 'loadedmetadata', active: true },
    { name: 'with a source that fails', src: '/missing.webm', event: 'error', active: false },
  ])('is active $name: $active', async ({ src, event, active }) => {
    const got = await stage.page.evaluate(
      async ({ src, event }) => {
        window.rig = new window.t.Rig(src);
        if (event) await window.t.nextEvent(window.rig.el, event);
        return window.rig.player.isActive();
      },
      { src: src && stage.server.origin + src, event },
    );
    expect(got).toBe(active);
  });

  it('sets the rate with the pitch kept', async () => {
    await loadClip();
    const got = await stage.page.evaluate(() => {
      window.rig.player.setRate(1.05);
      return { rate: window.rig.el.playbackRate, pitch: window.rig.el.preservesPitch, caps: window.rig.player.caps };
    });
    expect(got).toEqual({ rate: 1.05, pitch: true, caps: { rate: true, seekLatencyMs: 150, positionAccuracyMs: 20, bufferEvents: true } });
  });
});
