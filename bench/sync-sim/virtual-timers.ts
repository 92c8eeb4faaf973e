// The page's video player arms its stall test and buffer poll with the global timers; in the
// simulator those must run in virtual time too.
import type { VirtualTime } from '@ruvo/sync-core';

interface Handle {
  cancel: () => void;
}

type TimerGlobals = Record<'setTimeout' | 'clearTimeout' | 'setInterval' | 'clearInterval', unknown>;

/** Points the global timers at `vt` until the returned function restores them. */
export function useVirtualTimers(vt: VirtualTime): () => void {
  const g = globalThis as unknown as TimerGlobals;
  const saved = { setTimeout: g.setTimeout, clearTimeout: g.clearTimeout, setInterval: g.setInterval, clearInterval: g.clearInterval };
  const clear = (h: Handle | undefined): void => h?.cancel();
  g.setTimeout = (fn: () => void, ms = 0): Handle => ({ cancel: vt.schedule(fn, ms) });
  g.setInterval = (fn: () => void, ms = 0): Handle => {
    const h: Handle = { cancel: () => {} };
    const run = (): void => {
      h.cancel = vt.schedule(run, ms);
      fn();
    };
    h.cancel = vt.schedule(run, ms);
    return h;
  };
  g.clearTimeout = clear;
  g.clearInterval = clear;
  return () => {
    g.setTimeout = saved.setTimeout;
    g.clearTimeout = saved.clearTimeout;
    g.setInterval = saved.setInterval;
    g.clearInterval = saved.clearInterval;
  };
}
