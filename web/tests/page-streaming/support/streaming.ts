// What page tests of the streaming title need beside the page fixture: the webview's reports as
// the program sends them, the page's screen area, and the commands the page sent the webview.
import type { Page } from 'playwright-core';
import { expect } from 'vitest';
import { emit } from '../../page/support/page-stage';
import type { TestShell } from '../../page/support/test-shell';

export const START = 'https://play.max.com/';
export const WATCH = 'https://play.max.com/video/watch/0a1b2c3d/11112222';
export const WATCH_2 = 'https://play.max.com/video/watch/abcdefab/33334444';
export const ART = 'https://artist.api.cdn.max.com/images/hero.jpg?w=400';

/** A report of the streaming player with a title loaded and paused at 0, changed by `extra`. */
export function snap(extra: Record<string, unknown> = {}): Record<string, unknown> {
  return {
    kind: 'tick',
    present: true,
    overlay: false,
    t: 0,
    paused: true,
    ended: false,
    rate: 1,
    rs: 4,
    seeking: false,
    dur: 3000,
    title: 'A Casa do Dragão: O Príncipe | HBO Max',
    controlsMasked: 3,
    show: 'A Casa do Dragão',
    ep: 'T1 E2',
    art: null,
    ...extra,
  };
}

/** The catalogue: no video on the page. */
export const CATALOGUE = { kind: 'tick', present: false, overlay: false };

export function report(page: Page, state: unknown, url = WATCH): Promise<void> {
  return emit(page, 'hbo-state', { state, url });
}

export function screenRect(page: Page): Promise<{ x: number; y: number; width: number; height: number }> {
  return page.$eval('#screen', (el) => {
    const r = el.getBoundingClientRect();
    return { x: r.left, y: r.top, width: r.width, height: r.height };
  });
}

/** The arguments of every `cmd` the page sent, in order. */
export function argsOf(shell: TestShell, cmd: Parameters<TestShell['count']>[0]): Record<string, unknown>[] {
  return shell.calls.filter((c) => c.cmd === cmd).map((c) => c.args);
}

/** The webview ends up over the screen area: the last placement the page sent is its rectangle. */
export async function expectGlued(page: Page, shell: TestShell): Promise<void> {
  await expect
    .poll(async () => {
      const last = shell.calls.filter((c) => c.cmd === 'hbo_bounds' || c.cmd === 'hbo_show' || c.cmd === 'hbo_open').at(-1);
      return JSON.stringify(last?.args.rect) === JSON.stringify(await screenRect(page));
    })
    .toBe(true);
}

export const bodyClasses = (page: Page): Promise<string[]> => page.evaluate(() => [...document.body.classList].sort());
export { lastNotice as toast } from '../../page/support/page-stage';
