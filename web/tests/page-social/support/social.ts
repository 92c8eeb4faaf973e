// What the social page tests share: pages at home, presses on redrawn lists, and friendships
// made behind the pages' backs.
import type { Page } from 'playwright-core';
import { expect } from 'vitest';
import { devHeaders, type Fixture } from '../../page/support/fixture';
import type { DevUser, TestShell } from '../../page/support/test-shell';

export const toast = (page: Page) => page.locator('#toast.show').textContent();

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
