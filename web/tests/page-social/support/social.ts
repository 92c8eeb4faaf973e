// What the social page tests share: pages at home, presses on redrawn lists, friendships made
// behind the pages' backs, and waits for what the page was told rather than for a time.
import type { Page } from 'playwright-core';
import { expect } from 'vitest';
import { devHeaders, type Fixture } from '../../page/support/fixture';
import type { DevUser, TestShell } from '../../page/support/test-shell';

type Opened = { page: Page; shell: TestShell };

export { lastNotice as toast } from '../../page/support/page-stage';

/** Forgets the notices raised so far and hides the one shown. */
export const clearNotices = (page: Page) =>
  page.evaluate(() => {
    window.__notices.length = 0;
    document.getElementById('toast')!.classList.remove('show');
  });

/** How many of the page's people calls to `path` have been answered. */
const answers = (shell: TestShell, path: string) => shell.answered.filter((c) => c.cmd === 'people' && c.args.path === path).length;

/** Until the page has been told the answer to a call to `path` that it made after now, and has drawn it. */
async function answeredAfterNow({ page, shell }: Opened, path: string, act: () => Promise<void> = async () => {}): Promise<void> {
  const asked = peopleCalls(shell, path).length;
  await act();
  // Every call made before now and one more: at least one call made after now.
  await expect.poll(() => answers(shell, path), { timeout: 40000, message: `an answer to ${path}` }).toBeGreaterThan(asked);
  // The page handles the answer before it runs anything sent to it later.
  await page.evaluate(() => 0);
}

/**
 * Until the page has drawn a profile refresh (every ten seconds) that it asked for after now: the
 * views that change only at a refresh then show the server's state of now.
 */
export const nextRefresh = (opened: Opened) => answeredAfterNow(opened, '/v1/me');

/** Opens a tab of the home screen and waits until the load it starts (`path`) is drawn. */
export const openTab = (opened: Opened, tab: string, path = '/v1/film') =>
  answeredAfterNow(opened, path, () => opened.page.click(`button[data-tab="${tab}"]`));

/** The name and button texts of each row of a friends list. */
export const rows = (page: Page, list: string) =>
  page.$$eval(`#${list} li`, (items) =>
    items.map((li) => [li.querySelector('.f-name')?.textContent, ...[...li.querySelectorAll('button')].map((b) => b.textContent)]),
  );

/** Presses a button of a list that the page redraws at every refresh, as it stands now. */
export async function press(page: Page, selector: string): Promise<void> {
  await page.waitForSelector(selector);
  await page.$eval(selector, (b: HTMLButtonElement) => b.click());
}

export async function home(f: Fixture, user: DevUser): Promise<{ page: Page; shell: TestShell }> {
  const opened = await f.open(user);
  await opened.page.waitForSelector('#home:not([hidden])');
  return opened;
}

/** The people calls the page made to `path`, in order. */
export const peopleCalls = (shell: TestShell, path: string) => shell.calls.filter((c) => c.cmd === 'people' && c.args.path === path);

/** Makes two users, known to the server since their pages loaded, friends behind the pages' backs. */
export async function befriend(base: string, a: DevUser, b: DevUser): Promise<void> {
  const post = async (user: DevUser, path: string, body: unknown) => {
    const res = await fetch(base + path, { method: 'POST', headers: devHeaders(user), body: JSON.stringify(body) });
    expect(res.status, path).toBe(200);
  };
  await post(a, '/v1/friends', { uid: `dev-${b.uid}` });
  await post(b, `/v1/friends/dev-${a.uid}/accept`, {});
}
