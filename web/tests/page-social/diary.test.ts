// The film diary against the real rooms server: rating by half stars, review with spoiler,
// like, favourite and a new list from the entry dialog; a friend's feed showing the entry, and
// the watchlist filled from it.
import type { Page } from 'playwright-core';
import { expect, it } from 'vitest';
import { devHeaders, pageFixture } from '../page/support/fixture';
import type { DevUser } from '../page/support/test-shell';
import { befriend, home as homeOf, openTab, peopleCalls, press, toast } from './support/social';

const f = pageFixture();
const home = (user: DevUser) => homeOf(f, user);

async function logWatched(user: DevUser, title: Record<string, unknown>): Promise<void> {
  const res = await fetch(`${f.rooms().base}/v1/diary`, { method: 'POST', headers: devHeaders(user), body: JSON.stringify(title) });
  expect(res.status).toBe(200);
}

const cards = (page: Page, list: string) =>
  page.$$eval(`#${list} li`, (items) =>
    items.map((li) => ({
      by: li.querySelector('.e-by')?.textContent ?? null,
      title: li.querySelector('.e-title')?.textContent,
      meta: li.querySelector('.e-meta')?.textContent,
      stars: li.querySelector('.stars')?.textContent ?? null,
      review: li.querySelector('.e-review')?.className ?? null,
      actions: [...li.querySelectorAll('.e-actions button')].map((b) => b.textContent),
    })),
  );

/** A line ending in how long ago the title was watched: a test may run past the first minute. */
const recent = (before: string) => expect.stringMatching(new RegExp(`^${before}(agora|há \\d+ min)$`));

const stars = (page: Page) => page.$eval('#entry-stars', (s) => [s.getAttribute('aria-valuenow'), s.getAttribute('aria-valuetext')]);

it('rates by half stars, reviews with a spoiler, likes, keeps a favourite and a new list; a friend sees it in the feed and saves it', async () => {
  const ANA = { uid: 'ana6', name: 'Ana' };
  const BIA = { uid: 'bia6', name: 'Bia' };
  const [ana, bia] = await Promise.all([home(ANA), home(BIA)]);
  await befriend(f.rooms().base, ANA, BIA);
  await logWatched(ANA, { key: 'hbo:duna', title: 'Duna', with: [{ uid: 'dev-bia6', name: 'Bia' }] });

  await ana.page.click('button[data-tab="diary"]');
  await expect
    .poll(() => cards(ana.page, 'diary'))
    .toEqual([{ by: null, title: 'Duna', meta: recent('com Bia · '), stars: null, review: null, actions: ['Avaliar'] }]);
  expect(await ana.page.locator('#diary-stats').textContent()).toBe('1 sessão · 1 título · 1 juntos');

  await press(ana.page, '#diary button:text-is("Avaliar")');
  await ana.page.waitForSelector('#entry-dialog[open]');
  expect(await ana.page.isVisible('#entry-ask')).toBe(false);
  expect(await stars(ana.page)).toEqual(['0', 'sem nota']);
  // The seventh of ten hit buttons is 3.5; pressing it again clears the rating; keys move by halves within 0 to 5.
  const seventh = '#entry-stars .stars-hit button:nth-child(7)';
  for (const [act, expected] of [
    [() => ana.page.click(seventh, { force: true }), ['3.5', '3,5 estrelas']],
    [() => ana.page.click(seventh, { force: true }), ['0', 'sem nota']],
    [() => ana.page.press('#entry-stars', 'ArrowLeft'), ['0', 'sem nota']],
    [() => ana.page.press('#entry-stars', 'ArrowUp'), ['0.5', '0,5 estrelas']],
    [() => ana.page.click('#entry-stars .stars-hit button:nth-child(10)', { force: true }), ['5', '5 estrelas']],
    [() => ana.page.press('#entry-stars', 'ArrowRight'), ['5', '5 estrelas']],
    [() => ana.page.press('#entry-stars', 'ArrowDown'), ['4.5', '4,5 estrelas']],
    [() => ana.page.click(seventh, { force: true }), ['3.5', '3,5 estrelas']],
  ] as const) {
    await act();
    expect(await stars(ana.page)).toEqual(expected);
  }
  await ana.page.fill('#entry-review', 'O final muda tudo');
  await ana.page.check('#entry-spoiler');
  await ana.page.check('#entry-liked');
  await ana.page.check('#entry-fav');
  await ana.page.selectOption('#entry-list', '__new');
  await ana.page.click('#entry-dialog button[value="ok"]');
  // The new list's dialog opens after the entry is saved; the list gets the entry.
  await ana.page.waitForSelector('#list-dialog[open]');
  await ana.page.fill('#list-title', '  Ficção  ');
  await ana.page.click('#list-dialog button[value="ok"]');

  await expect
    .poll(() => cards(ana.page, 'diary'))
    .toEqual([{ by: null, title: 'Duna', meta: recent('com Bia · '), stars: '★★★½  ♥', review: 'e-review spoiler', actions: ['Editar'] }]);
  const edits = ana.shell.calls.filter((c) => c.cmd === 'people' && String(c.args.path).startsWith('/v1/diary/'));
  expect(edits.map((c) => c.args.body)).toEqual([{ rating: 3.5, review: 'O final muda tudo', spoiler: true, liked: true }]);
  expect(peopleCalls(ana.shell, '/v1/favorites').map((c) => c.args.body)).toEqual([
    { items: [{ key: 'hbo:duna', title: 'Duna', art: null, link: null }] },
  ]);
  await ana.page.click('button[data-tab="lists"]');
  await expect.poll(() => ana.page.locator('#lists .list-card').textContent()).toBe('Ficção1 títuloApagarDuna×');

  // The spoiler stays blurred until clicked (once the tab's load has redrawn the card).
  await openTab(ana, 'diary');
  await ana.page.click('#diary .e-review');
  expect(await ana.page.getAttribute('#diary .e-review', 'class')).toBe('e-review');

  // Bia's feed shows Ana's entry with her name as the link to her page; she saves it to "Quero ver".
  await bia.page.click('button[data-tab="feed"]');
  await expect
    .poll(() => cards(bia.page, 'feed'))
    .toEqual([
      { by: recent('AAna · '), title: 'Duna', meta: 'com Bia', stars: '★★★½  ♥', review: 'e-review spoiler', actions: ['Quero ver'] },
    ]);
  await press(bia.page, '#feed button:text-is("Quero ver")');
  await expect.poll(() => toast(bia.page)).toBe('Guardado em Quero ver');
  await expect.poll(async () => (await cards(bia.page, 'feed'))[0]?.actions).toEqual(['Na sua lista']);
  // The tab's load lands before the removal, whose answer it would otherwise undo.
  await openTab(bia, 'watchlist');
  expect(await bia.page.locator('#watchlist li').textContent()).toBe('DunaRemover');
  await press(bia.page, '#watchlist button:text-is("Remover")');
  await expect.poll(() => bia.page.isVisible('#watchlist-empty')).toBe(true);

  // Ana's page, opened from the feed, shows her favourite and her stats.
  await openTab(bia, 'feed', '/v1/feed');
  await press(bia.page, '#feed .e-by button');
  await bia.page.waitForSelector('#page-dialog[open]');
  expect(await bia.page.locator('#pg-name').textContent()).toBe('Ana');
  expect(await bia.page.locator('#pg-stats').textContent()).toBe('1 sessão · 1 título · 1 resenha · média 3,5★');
  expect(await bia.page.locator('#pg-favs').textContent()).toBe('Duna');
  // Without a picture her face is her initial, drawn as the faces elsewhere on the page.
  expect(await bia.page.locator('#pg-avatar').textContent()).toBe('A');
  expect(await bia.page.$eval('#pg-avatar', (el) => getComputedStyle(el).color)).not.toBe('rgba(0, 0, 0, 0)');
});

it('clears a rating as null, leaves the entry in no list when the new list is cancelled, and removes the entry', async () => {
  const ANA = { uid: 'ana7', name: 'Ana' };
  const { page, shell } = await home(ANA);
  await logWatched(ANA, { key: 'hbo:alien', title: 'Alien' });
  await page.click('button[data-tab="diary"]');
  await expect
    .poll(() => cards(page, 'diary'))
    .toEqual([{ by: null, title: 'Alien', meta: recent('sozinho · '), stars: null, review: null, actions: ['Avaliar'] }]);
  expect(await page.locator('#diary-stats').textContent()).toBe('1 sessão · 1 título · 0 juntos');

  await press(page, '#diary button:text-is("Avaliar")');
  await page.click('#entry-stars .stars-hit button:nth-child(4)', { force: true });
  await page.click('#entry-stars .stars-hit button:nth-child(4)', { force: true });
  await page.check('#entry-liked');
  await page.selectOption('#entry-list', '__new');
  await page.click('#entry-dialog button[value="ok"]');
  await page.waitForSelector('#list-dialog[open]');
  await page.click('#list-dialog button[value="cancel"]');
  await expect.poll(() => toast(page)).toBe('Salvo');
  await expect
    .poll(() => cards(page, 'diary'))
    .toEqual([{ by: null, title: 'Alien', meta: recent('sozinho · '), stars: '  ♥', review: null, actions: ['Avaliar'] }]);
  const edits = shell.calls.filter((c) => c.cmd === 'people' && String(c.args.path).startsWith('/v1/diary/'));
  expect(edits.map((c) => c.args.body)).toEqual([{ rating: null, review: '', spoiler: false, liked: true }]);
  expect(peopleCalls(shell, '/v1/lists')).toHaveLength(0);

  await press(page, '#diary button:text-is("Avaliar")');
  await page.click('#entry-remove');
  await expect.poll(() => toast(page)).toBe('Removido do diário');
  expect(await page.isVisible('#diary-empty')).toBe(true);
});
