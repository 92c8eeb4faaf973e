// The home screen against the real rooms server: the live-room list with its faces, refresh and
// search, and what the page shows when the list's reply or the server goes wrong.
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Member } from '../rooms/support/member';
import { pageFixture } from './support/fixture';
import { choose, createRoom, fill, leaveAll } from './support/members';
import { lastNotice } from './support/page-stage';

const f = pageFixture();
const ZE = { uid: 'ze', name: 'Zé' };
const HOSTILE = '<img src=x onerror="window.hacked=1">\u202Eevil' + 'x'.repeat(300);

let members: Member[] = [];
let crowded = '';

beforeAll(async () => {
  const base = f.rooms().base;
  crowded = await createRoom(base, 'Ana', HOSTILE);
  const duna = await createRoom(base, 'Caio', 'Noite de sábado');
  const hidden = await createRoom(base, 'Duda', 'Só amigos', 'private');
  members = [
    ...(await fill(base, crowded, ['Ana', 'bia', 'Carla', 'Davi', 'Edu', 'Fe'])),
    ...(await fill(base, duna, ['Caio'])),
    ...(await fill(base, hidden, ['Duda'])),
  ];
  await choose(members[6]!, { provider: 'hbo', id: 'https://play.max.com/video/watch/duna', title: 'Duna' });
});

afterAll(async () => {
  await leaveAll(members);
});

/** The cards as the user reads them. */
function cards(page: Page) {
  return page.$$eval('#rooms .room-card', (els) =>
    els.map((card) => ({
      title: card.querySelector('.rc-title')?.textContent,
      what: card.querySelector('.rc-what')?.textContent,
      faces: [...card.querySelectorAll('.faces > span')].map((s) => [s.textContent, s.getAttribute('title') ?? '']),
      markup: card.querySelector('.rc-title')?.children.length,
    })),
  );
}

describe('the live-room list', () => {
  it('shows each public room with four faces and the rest as +n, and what it watches', async () => {
    const { page, shell } = await f.open(ZE);
    await expect.poll(async () => (await cards(page)).length, { timeout: 10000 }).toBe(2);
    const [first, second] = await cards(page);
    expect(first).toEqual({
      // The server drops direction characters and keeps a title's first 80 characters.
      title: [...HOSTILE.replace('\u202E', '')].slice(0, 80).join(''),
      what: 'Ana · escolhendo',
      faces: [
        ['A', 'Ana'],
        ['B', 'bia'],
        ['C', 'Carla'],
        ['D', 'Davi'],
        ['+2', ''],
      ],
      markup: 0,
    });
    expect(second).toMatchObject({ title: 'Noite de sábado', what: 'HBO Max · Duna', faces: [['C', 'Caio']] });
    expect(await page.evaluate(() => (window as { hacked?: number }).hacked)).toBeUndefined();
    expect(await page.isVisible('#rooms-empty')).toBe(false);

    // A room that fills up shows on the next refresh, without a reload.
    const late = await createRoom(f.rooms().base, 'Gabi', 'Chegou agora');
    members.push(...(await fill(f.rooms().base, late, ['Gabi'])));
    await expect.poll(async () => (await cards(page)).length, { timeout: 15000 }).toBe(3);

    // Typing asks once, 300 ms after the last key; a search that finds nothing says so.
    // Four keys in quick succession, as one typing burst, whatever the machine's load.
    await page.evaluate(() => {
      const search = document.getElementById('search') as HTMLInputElement;
      for (const typed of ['d', 'du', 'dun', 'duna']) {
        search.value = typed;
        search.dispatchEvent(new Event('input'));
      }
    });
    await expect.poll(async () => (await cards(page)).map((c) => c.title)).toEqual(['Noite de sábado']);
    const searches = shell.calls.filter((c) => c.cmd === 'public_rooms').map((c) => c.args.q);
    expect(searches.filter((q) => q !== '' && q !== 'duna')).toEqual([]);
    expect(searches.filter((q) => q === 'duna')).toHaveLength(1);
    await page.fill('#search', '  ninguém assiste isso ');
    await expect.poll(() => page.isVisible('#rooms-empty')).toBe(true);
    expect(await page.locator('#rooms-empty').textContent()).toBe('Nenhuma sala aberta.');
    expect(shell.calls.at(-1)).toEqual({ cmd: 'public_rooms', args: { q: 'ninguém assiste isso' } });
  });
  it('keeps the card the user is on across a refresh, with what its room now watches', async () => {
    const { page } = await f.open(ZE);
    const card = page.locator('#rooms .room-card', { hasText: 'Noite de sábado' });
    await expect.poll(() => card.locator('.rc-what').textContent(), { timeout: 10000 }).toBe('HBO Max · Duna');
    await card.focus();
    await choose(members[6]!, { provider: 'hbo', id: 'https://play.max.com/video/watch/alien', title: 'Alien' });
    await expect.poll(() => card.locator('.rc-what').textContent(), { timeout: 15000 }).toBe('HBO Max · Alien');
    expect(await page.evaluate(() => document.activeElement?.closest('.room-card')?.querySelector('.rc-title')?.textContent)).toBe(
      'Noite de sábado',
    );
  });
});

describe('a list that goes wrong', () => {
  const wrongShapes = [
    { code: 'AAAA2222' },
    { code: 5, title: 7, people: 'Ana', count: 'many', art: 'javascript:alert(1)', contentTitle: ['x'] },
    null,
    'room',
    { code: 'BBBB3333', title: '\u200Fشاشة', people: [1, null, 'Ana'], count: 9, provider: 'other', contentTitle: 'Clipe' },
  ];
  it.each([
    { name: 'members missing or of the wrong type', rooms: wrongShapes, cards: 3, empty: false },
    { name: 'no list at all', rooms: null, cards: 0, empty: true },
    { name: 'a list that is not a list', rooms: { length: 3 }, cards: 0, empty: true },
  ])('shows what it can of $name', async ({ rooms, cards: count, empty }) => {
    const { page } = await f.open(ZE, (s) => s.overrides.set('public_rooms', () => ({ ok: true, rooms })));
    await page.waitForSelector('#home:not([hidden])');
    await expect.poll(() => page.locator('#rooms-empty').isVisible()).toBe(empty);
    expect(await page.locator('#rooms .room-card').count()).toBe(count);
    if (count === 3) {
      const texts = await cards(page);
      expect(texts[2]).toMatchObject({
        title: '\u200Fشاشة',
        what: 'Clipe',
        faces: [
          ['?', ''],
          ['?', ''],
          ['A', 'Ana'],
          ['+5', ''],
        ],
      });
      expect(texts[1]).toMatchObject({ title: '', what: ' · escolhendo', faces: [] });
      expect(await page.locator('#rooms .room-card').nth(1).isDisabled()).toBe(true);
    }
  });

  it('draws the first 200 of ten thousand rooms', async () => {
    const many = Array.from({ length: 10000 }, (_, i) => ({
      code: 'CCCC4444',
      title: `Sala ${i}`,
      people: ['Ana', 'Bia'],
      count: 2,
      hostName: 'Ana',
    }));
    const { page } = await f.open(ZE, (s) => s.overrides.set('public_rooms', () => ({ ok: true, rooms: many })));
    await expect.poll(() => page.locator('#rooms .room-card').count(), { timeout: 20000 }).toBe(200);
    // The window still answers and the screen is the home screen.
    expect(await page.evaluate(() => document.getElementById('home')!.hidden)).toBe(false);
  });

  it('tells the user when the rooms server cannot be reached, once', async () => {
    const { page, shell } = await f.open(ZE, (s) => (s.base = 'http://127.0.0.1:9'));
    await expect.poll(() => lastNotice(page)).toBe('Sem conexão com o servidor de salas.');
    expect(shell.calls.find((c) => c.cmd === 'public_rooms')).toBeDefined();
    expect(await page.isVisible('#home')).toBe(true);
  });

  it('goes to the entry screen with the reason when the session was refused', async () => {
    const { page } = await f.open(ZE, (s) => s.overrides.set('public_rooms', () => ({ ok: false, error: 'unauthenticated' })));
    await page.waitForSelector('#entry:not([hidden])');
    expect(await page.locator('#entry-error').textContent()).toBe('Sua sessão não foi aceita. Entre de novo.');
  });
});
