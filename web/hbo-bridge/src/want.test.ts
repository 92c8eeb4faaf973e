import { describe, expect, it } from 'vitest';
import { VirtualTime } from '@ruvo/sync-core';
import { PlayWant, type WantVideo } from './want';

interface Service {
  /** The service's button does nothing. */
  ignoreClicks?: boolean;
  /** The service plays again after this many pauses it did not make (Infinity: after every one). */
  undoPauses?: number;
}

/**
 * A video in a service's page on virtual time: events are dispatched a moment after the change,
 * the service's listener first (it may undo a pause), then the bridge's. `tries` records the
 * bridge's clicks and its own plays and pauses of the element.
 */
function stage(service: Service, playing = false) {
  const vt = new VirtualTime(0);
  const log: string[] = [];
  const tries: string[] = [];
  let undoLeft = service.undoPauses ?? 0;
  let intended = playing ? 'play' : 'pause';
  let refusePlays = 0;
  const el = {
    paused: !playing,
    play(): void {
      if (!el.paused) return;
      el.paused = false;
      fire('play');
    },
    pause(): void {
      if (el.paused) return;
      el.paused = true;
      fire('pause');
    },
  };
  const fire = (name: 'play' | 'pause'): void => {
    vt.schedule(() => {
      log.push(`${vt.now()} ${name}`);
      if (name === 'pause' && intended === 'play' && undoLeft > 0) {
        undoLeft -= 1;
        el.play();
      }
      want.onPlayOrPause();
    }, 0);
  };
  const asBridgeSeesIt: WantVideo = {
    get paused() {
      return el.paused;
    },
    play() {
      tries.push(`${vt.now()} play`);
      if (refusePlays > 0) {
        refusePlays -= 1;
        return Promise.reject(new Error('not yet'));
      }
      el.play();
      return Promise.resolve();
    },
    pause() {
      tries.push(`${vt.now()} pause`);
      el.pause();
    },
  };
  const want = new PlayWant({
    now: () => vt.now(),
    later: (fn, ms) => void vt.schedule(fn, ms),
    video: () => asBridgeSeesIt,
    clickButton: () => {
      tries.push(`${vt.now()} click`);
      if (service.ignoreClicks) return true;
      intended = el.paused ? 'play' : 'pause';
      if (el.paused) el.play();
      else el.pause();
      return true;
    },
    quiet: () => undefined,
  });
  return {
    vt,
    video: el,
    log,
    tries,
    want,
    refusePlays: (n: number) => void (refusePlays = n),
    selfPause: () => {
      intended = 'pause';
      el.pause();
    },
  };
}

describe('play and pause for the room', () => {
  it.each([
    {
      name: 'the button works: one click',
      service: {},
      tries: ['0 click'],
      paused: true,
    },
    {
      name: 'the button is ignored: the element is paused 600 ms later',
      service: { ignoreClicks: true },
      tries: ['0 click', '600 pause'],
      paused: true,
    },
    {
      name: 'the button is ignored and the first pause undone: tried again 400 ms later',
      service: { ignoreClicks: true, undoPauses: 1 },
      tries: ['0 click', '600 pause', '1000 pause'],
      paused: true,
    },
    {
      name: 'the button is ignored and every pause undone: three tries, then the service has it',
      service: { ignoreClicks: true, undoPauses: Infinity },
      tries: ['0 click', '600 pause', '1000 pause', '1400 pause'],
      paused: false,
    },
  ])('pause: $name', ({ service, tries, paused }) => {
    const s = stage(service, true);
    s.want.set(false);
    s.vt.advance(10000);
    expect(s.tries).toEqual(tries);
    expect(s.video.paused).toBe(paused);
    // Every try the service undid is one pause and one play event: never a flood.
    expect(s.log.length).toBeLessThanOrEqual(2 * (tries.length - 1) + 1);
  });

  it('a refused pause asked again by the room gets a few more tries, still spaced', () => {
    const s = stage({ ignoreClicks: true, undoPauses: Infinity }, true);
    for (let i = 0; i < 3; i++) {
      s.want.set(false);
      s.vt.advance(1000);
    }
    s.vt.advance(10000);
    const pauses = s.tries.filter((t) => t.endsWith('pause')).map((t) => Number(t.split(' ')[0]));
    expect(pauses.length).toBeLessThanOrEqual(9);
    expect(pauses.every((t, i) => i === 0 || t - pauses[i - 1]! >= 400)).toBe(true);
    expect(s.log.length).toBeLessThanOrEqual(2 * pauses.length);
  });

  it('while the want lasts a pause the service makes by itself is undone at once, after it no more', () => {
    const s = stage({}, true);
    s.want.set(true);
    expect(s.tries).toEqual([]);
    s.vt.advance(1000);
    s.selfPause();
    s.vt.advance(10);
    expect([s.video.paused, s.tries]).toEqual([false, ['1000 play']]);
    s.vt.advance(3100);
    s.selfPause();
    s.vt.advance(1000);
    expect([s.video.paused, s.tries]).toEqual([true, ['1000 play']]);
  });

  it('plays the element 600 ms after an ignored click, and again at 1500 ms when that was refused', () => {
    const s = stage({ ignoreClicks: true });
    s.refusePlays(1);
    s.want.set(true);
    s.vt.advance(5000);
    expect(s.tries).toEqual(['0 click', '600 play', '1500 play']);
    expect(s.video.paused).toBe(false);
  });
});
