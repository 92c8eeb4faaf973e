// A tab's load that the rooms server answered before a save, or before a later load, but whose
// answer reaches the page last: the page keeps the newer state, not the older one the load read.
import type { Page } from 'playwright-core';
import { expect, it } from 'vitest';
import { devHeaders, pageFixture } from '../page/support/fixture';
import type { DevUser } from '../page/support/test-shell';
import { befriend, home, openTab, press } from './support/social';

const f = pageFixture();
const CAIO = { uid: 'caio-late', name: 'Caio' };

async function post(user: DevUser, path: string, body: unknown): Promise<Record<string, unknown>> {
  const res = await fetch(f.rooms().base + path, { method: 'POST', headers: devHeaders(user), body: JSON.stringify(body) });
  expect(res.status, path).toBe(200);
  return (await res.json()) as Record<string, unknown>;
}

const title = (key: string, name: string) => ({ key: `hbo:${key}`, title: name, art: null, link: null });
const texts = (page: Page, selector: string) => page.$$eval(selector, (els) => els.map((el) => el.textContent));

const cases: {
  what: string;
  tab: string;
  /** The load's path. */
  path?: string;
  setup: (user: DevUser) => Promise<unknown>;
  /** What makes the state newer than the held load's answer. */
  change: (page: Page) => Promise<void>;
  shown: (page: Page) => Promise<(string | null)[]>;
  before: (string | null)[];
  after: (string | null)[];
}[] = [
  {
    what: 'a title taken off the watchlist',
    tab: 'watchlist',
    setup: async (user) => {
      await post(user, '/v1/watchlist', { item: title('duna', 'Duna'), on: true });
      await post(user, '/v1/watchlist', { item: title('barry', 'Barry'), on: true });
    },
    change: (page) => press(page, '#watchlist li:has-text("Duna") button:text-is("Remover")'),
    shown: (page) => texts(page, '#watchlist li b'),
    before: ['Barry', 'Duna'],
    after: ['Barry'],
  },
  {
    what: 'a list deleted',
    tab: 'lists',
    setup: (user) => post(user, '/v1/lists', { list: { id: '', title: 'Para rever', note: '', items: [title('veep', 'Veep')] } }),
    change: (page) => press(page, '#lists button:text-is("Apagar")'),
    shown: (page) => texts(page, '#lists .l-head b'),
    before: ['Para rever'],
    after: [],
  },
  {
    what: 'an entry rated',
    tab: 'diary',
    setup: (user) => post(user, '/v1/diary', { ...title('hacks', 'Hacks'), with: [] }),
    change: async (page) => {
      await press(page, '#diary button:text-is("Avaliar")');
      await page.waitForSelector('#entry-dialog[open]');
      await page.click('#entry-stars .stars-hit button:nth-child(8)', { force: true });
      await page.click('#entry-dialog button[value="ok"]');
    },
    shown: (page) => texts(page, '#diary .stars, #diary .e-actions button'),
    before: ['Avaliar'],
    after: ['★★★★', 'Editar'],
  },
  {
    what: "a friend's entry that a later load of the feed brought",
    tab: 'feed',
    path: '/v1/feed',
    setup: async (user) => {
      await post(CAIO, '/v1/diary', { ...title('duna', 'Duna'), with: [] });
      await befriend(f.rooms().base, user, CAIO);
    },
    change: async (page) => {
      await post(CAIO, '/v1/diary', { ...title('barry', 'Barry'), with: [] });
      await page.click('button[data-tab="feed"]');
    },
    shown: (page) => texts(page, '#feed .e-title'),
    before: ['Duna'],
    after: ['Barry', 'Duna'],
  },
];

for (const [i, c] of cases.entries()) {
  it(`keeps ${c.what} when an older load of the tab answers last`, async () => {
    const user = { uid: `late${i}`, name: 'Ana' };
    const opened = await home(f, user);
    await c.setup(user);
    const path = c.path ?? '/v1/film';
    await openTab(opened, c.tab, path);
    expect(await c.shown(opened.page), c.what).toEqual(c.before);

    // The tab loads again; the server answers before the change, the page hears it after.
    const load = opened.shell.holdAnswer('people', (args) => args.path === path);
    await opened.page.click(`button[data-tab="${c.tab}"]`);
    await load.served;
    await c.change(opened.page);
    await expect.poll(() => c.shown(opened.page), { message: c.what }).toEqual(c.after);

    const told = opened.shell.answered.length;
    load.release();
    await expect.poll(() => opened.shell.answered.slice(told).some((a) => a.args.path === path), { message: c.what }).toBe(true);
    // The page handles the answer before it runs anything sent to it later.
    await opened.page.evaluate(() => 0);
    expect(await c.shown(opened.page), c.what).toEqual(c.after);
  });
}
