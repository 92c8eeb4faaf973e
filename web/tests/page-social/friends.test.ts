// Friends and room invitations in pages of different users against the real rooms server:
// adding by code, answering requests, removing, the people list's friend button, inviting
// from the room panel, the invitation card that joins the room and shows over any screen, and
// the notices of the server's refusals.
import type { Page } from 'playwright-core';
import { expect, it } from 'vitest';
import { devHeaders, pageFixture } from '../page/support/fixture';
import { createRoom as createRoomOf } from '../page/support/members';
import { joinInPage, shownRoomCode } from '../page/support/page-stage';
import type { DevUser, TestShell } from '../page/support/test-shell';
import { befriend, home as homeOf, nextRefresh, peopleCalls, press, rows, toast } from './support/social';

const f = pageFixture();
const home = (user: DevUser) => homeOf(f, user);
type Opened = { page: Page; shell: TestShell };

/** A POST as `user` behind the pages' backs, expected to succeed. */
async function post(user: DevUser, path: string, body: unknown): Promise<void> {
  const res = await fetch(f.rooms().base + path, { method: 'POST', headers: devHeaders(user), body: JSON.stringify(body) });
  expect(res.status, path).toBe(200);
}

const invite = (from: DevUser, to: string, room: string) => post(from, '/v1/invites', { to, room });
const createRoom = (host: DevUser, title: string) => createRoomOf(f.rooms().base, host.uid, title);

/** Creates a room in the page and answers its code once the room screen shows it. */
async function createInPage(page: Page, title: string): Promise<string> {
  await page.click('#open-create');
  await page.fill('#create-title', title);
  await page.keyboard.press('Enter');
  await page.waitForSelector('#room:not([hidden])');
  return await shownRoomCode(page);
}

/** Opens the friends dialog and answers the user's own friend code once the profile shows it. */
async function openFriends(page: Page): Promise<string> {
  await page.click('#open-friends');
  await expect.poll(() => page.locator('#my-friend-code').textContent()).toMatch(/^[0-9A-Z]{8}$/);
  return (await page.locator('#my-friend-code').textContent())!;
}

async function addByCode(page: Page, typed: string): Promise<void> {
  await page.fill('#friend-code', typed);
  await page.press('#friend-code', 'Enter');
}

it('adds by code, answers requests with accept and decline, and removes a friend', async () => {
  const ANA = { uid: 'ana1', name: 'Ana' };
  const BIA = { uid: 'bia1', name: 'Bia' };
  const CAIO = { uid: 'caio1', name: 'Caio' };
  const [ana, bia, caio] = await Promise.all([home(ANA), home(BIA), home(CAIO)]);
  const anaCode = await openFriends(ana.page);
  const biaCode = await openFriends(bia.page);
  expect(await ana.page.isVisible('#friends-empty')).toBe(true);
  expect(await ana.page.isVisible('#requests-block')).toBe(false);

  // Each refused code gets its own notice, leaves the field as typed and the dialog open.
  for (const [typed, notice] of [
    [anaCode.toLowerCase(), 'Esse é o seu código.'],
    ['AB1', 'Código inválido.'],
    ['ZZZZZZZZ', 'Código não encontrado.'],
  ]) {
    await addByCode(ana.page, typed!);
    await expect.poll(() => toast(ana.page)).toBe(notice);
    expect(await ana.page.inputValue('#friend-code')).toBe(typed);
  }
  // A blank field sends nothing.
  const asked = () => peopleCalls(ana.shell, '/v1/friends').length;
  const before = asked();
  await addByCode(ana.page, '   ');
  expect(asked()).toBe(before);

  // Enter sends the code as typed (lower case, a blank before it), empties the field and keeps the dialog.
  await addByCode(ana.page, ` ${biaCode.toLowerCase()}`);
  await expect.poll(() => toast(ana.page)).toBe('Pedido enviado');
  expect(peopleCalls(ana.shell, '/v1/friends').at(-1)?.args.body).toEqual({ code: ` ${biaCode.toLowerCase()}` });
  await expect.poll(() => ana.page.inputValue('#friend-code')).toBe('');
  expect(await ana.page.locator('#friends-dialog').evaluate((d: HTMLDialogElement) => d.open)).toBe(true);

  // Bia's open dialog shows the request at the next refresh; the badge counts it on the home screen.
  await nextRefresh(bia);
  expect(await rows(bia.page, 'requests')).toEqual([['Ana', 'Aceitar', 'Recusar']]);
  expect(await bia.page.isVisible('#requests-block')).toBe(true);
  await bia.page.keyboard.press('Escape');
  await expect.poll(() => bia.page.locator('#friends-badge:not([hidden])').textContent()).toBe('1');
  await openFriends(bia.page);
  await press(bia.page, '#requests button:text-is("Aceitar")');
  await expect.poll(() => rows(bia.page, 'friends')).toEqual([['Ana', 'Remover']]);
  expect(await bia.page.isVisible('#requests-block')).toBe(false);
  expect(await bia.page.isVisible('#friends-empty')).toBe(false);
  expect(await bia.page.isHidden('#friends-badge')).toBe(true);
  await nextRefresh(ana);
  expect(await rows(ana.page, 'friends')).toEqual([['Bia', 'Remover']]);

  // Caio asks Ana, who declines: neither lists the other.
  const caioCode = await openFriends(caio.page);
  expect(caioCode).not.toBe(anaCode);
  await addByCode(caio.page, anaCode);
  await expect.poll(() => toast(caio.page)).toBe('Pedido enviado');
  await nextRefresh(ana);
  expect(await rows(ana.page, 'requests')).toEqual([['Caio', 'Aceitar', 'Recusar']]);
  await press(ana.page, '#requests button:text-is("Recusar")');
  await expect.poll(() => ana.page.isVisible('#requests-block')).toBe(false);
  expect(await rows(ana.page, 'friends')).toEqual([['Bia', 'Remover']]);
  await caio.page.keyboard.press('Escape');
  await openFriends(caio.page);
  expect(await rows(caio.page, 'friends')).toEqual([]);

  // Ana removes Bia without a question; Bia's list empties at her next refresh.
  await press(ana.page, '#friends button:text-is("Remover")');
  await expect.poll(() => rows(ana.page, 'friends')).toEqual([]);
  expect(await ana.page.isVisible('#friends-empty')).toBe(true);
  await nextRefresh(bia);
  expect(await rows(bia.page, 'friends')).toEqual([]);

  // Two users asking each other become friends at the second request.
  await addByCode(bia.page, anaCode);
  await expect.poll(() => toast(bia.page)).toBe('Pedido enviado');
  await addByCode(ana.page, biaCode);
  await expect.poll(() => toast(ana.page)).toBe('Agora vocês são amigos');
  await expect.poll(() => rows(ana.page, 'friends')).toEqual([['Bia', 'Remover']]);
});

it('copies the friend code, or shows it when the clipboard refuses', async () => {
  const ANA = { uid: 'ana11', name: 'Ana' };
  const { page } = await home(ANA);
  await page.context().grantPermissions(['clipboard-read', 'clipboard-write']);
  const code = await openFriends(page);
  await page.click('#copy-friend-code');
  await expect.poll(() => toast(page)).toBe('Código copiado');
  expect(await page.evaluate(() => navigator.clipboard.readText())).toBe(code);

  await page.evaluate(() => {
    navigator.clipboard.writeText = () => Promise.reject(new DOMException('refused', 'NotAllowedError'));
  });
  await page.click('#copy-friend-code');
  await expect.poll(() => toast(page)).toBe(code);
});

it('asks from the people list, invites a friend from the room panel once per visit, and the card joins the room', async () => {
  const ANA = { uid: 'ana2', name: 'Ana' };
  const BIA = { uid: 'bia2', name: 'Bia' };
  const CAIO = { uid: 'caio2', name: 'Caio' };
  const [ana, bia, caio] = await Promise.all([home(ANA), home(BIA), home(CAIO)]);
  await befriend(f.rooms().base, ANA, BIA);

  const code = await createInPage(ana.page, 'Sessão da Ana');

  // A stranger in the room gets "+ Amigo"; a request sent leaves it disabled.
  await joinInPage(caio.page, code);
  const caioRow = ana.page.locator('#people li', { hasText: 'Caio' }).locator('button.add');
  await expect.poll(() => caioRow.textContent()).toBe('+ Amigo');
  await press(ana.page, '#people button.add');
  await expect.poll(() => toast(ana.page)).toBe('Pedido enviado');
  await expect.poll(() => caioRow.textContent()).toBe('Pedido enviado');
  expect(await caioRow.isDisabled()).toBe(true);
  // Ana's own row and her friends' rows never carry the button.
  expect(await ana.page.locator('#people li', { hasText: 'Ana' }).locator('button').count()).toBe(0);

  // Bia, a friend not in the room, can be invited; a second press sends nothing more.
  await expect.poll(() => rows(ana.page, 'invite-friends')).toEqual([['Bia', 'Convidar']]);
  await press(ana.page, '#invite-friends button:text-is("Convidar")');
  await expect.poll(() => toast(ana.page)).toBe('Convite enviado para Bia');
  await expect.poll(() => rows(ana.page, 'invite-friends')).toEqual([['Bia', 'Convidado']]);
  await press(ana.page, '#invite-friends button:text-is("Convidado")');
  const invites = () => peopleCalls(ana.shell, '/v1/invites');
  expect(invites().map((c) => c.args.body)).toEqual([{ to: 'dev-bia2', room: code }]);

  // Bia's home screen shows the card at her next refresh; "Entrar" takes her into the room.
  const card = bia.page.locator('#invites .invite-card');
  await nextRefresh(bia);
  expect(await card.locator('.ic-text').textContent()).toBe('Anachamou para Sessão da Ana');
  expect(await card.locator('button.icon').getAttribute('aria-label')).toBe('Dispensar');
  await card.locator('button:text-is("Entrar")').click();
  await bia.page.waitForSelector('#room:not([hidden])');
  expect(await bia.page.locator('#room-code').textContent()).toBe(code);
  expect(await card.count()).toBe(0);
  expect(bia.shell.calls.some((c) => c.cmd === 'people' && String(c.args.path).endsWith('/dismiss'))).toBe(true);
  // Bia in the room leaves Ana's list of friends to invite.
  await expect.poll(() => rows(ana.page, 'invite-friends')).toEqual([]);
  // A dismissed invitation shows no card again, after later refreshes either.
  await bia.page.click('#leave');
  await bia.page.waitForSelector('#home:not([hidden])');
  await nextRefresh(bia);
  expect(await card.count()).toBe(0);
});

it('shows an invitation card over the room screen, but none for the room the user is in until she leaves it', async () => {
  const ANA = { uid: 'ana9', name: 'Ana' };
  const BIA = { uid: 'bia9', name: 'Bia' };
  const [, bia] = await Promise.all([home(ANA), home(BIA)]);
  await befriend(f.rooms().base, ANA, BIA);
  const anaRoom = await createRoom(ANA, 'Sala da Ana');
  const biaRoom = await createInPage(bia.page, 'Sala da Bia');
  await invite(ANA, 'dev-bia9', biaRoom);
  await invite(ANA, 'dev-bia9', anaRoom);

  // In her own room Bia sees the card of the other room only.
  const cards = bia.page.locator('#invites .invite-card');
  await nextRefresh(bia);
  expect(await cards.locator('.ic-text').allTextContents()).toEqual(['Anachamou para Sala da Ana']);
  expect(await bia.page.isVisible('#room')).toBe(true);
  await nextRefresh(bia);
  expect(await cards.count()).toBe(1);

  // Once she leaves, the card of the room she was in shows on the home screen.
  await cards.locator('button.icon').click();
  expect(await cards.count()).toBe(0);
  await bia.page.click('#leave');
  await bia.page.waitForSelector('#home:not([hidden])');
  await nextRefresh(bia);
  expect(await cards.locator('.ic-text').allTextContents()).toEqual(['Anachamou para Sala da Bia']);
});

it('says why the server refused: an invitation past the hourly limit, a list past the limit, the page of someone no longer a friend', async () => {
  const refusals: { name: string; notice: string; act: (ana: Opened, a: DevUser, b: DevUser) => Promise<void> }[] = [
    {
      name: 'too-many-invites',
      notice: 'Muitos convites. Tente mais tarde.',
      async act(ana, a, b) {
        // An invitation sent again replaces the one before: the hour's 30 go to 30 other friends.
        const code = await createInPage(ana.page, 'Sala');
        for (let i = 0; i < 30; i++) {
          const other = { uid: `${a.uid}x${i}`, name: `Amigo ${i}` };
          await fetch(`${f.rooms().base}/v1/me`, { headers: devHeaders(other) });
          await befriend(f.rooms().base, a, other);
          await invite(a, `dev-${other.uid}`, code);
        }
        await press(ana.page, `#invite-friends li:has-text("${b.name}") button:text-is("Convidar")`);
      },
    },
    {
      name: 'too-many-lists',
      notice: 'Limite de listas atingido.',
      async act(ana, a) {
        for (let i = 0; i < 50; i++) await post(a, '/v1/lists', { list: { id: '', title: `Lista ${i}`, note: '', items: [] } });
        await ana.page.click('button[data-tab="lists"]');
        await ana.page.click('#new-list');
        await ana.page.fill('#list-title', 'Mais uma');
        await ana.page.click('#list-dialog button[value="ok"]');
      },
    },
    {
      name: 'not-friend',
      notice: 'Só amigos veem o perfil completo.',
      async act(ana, a, b) {
        await post(b, '/v1/diary', { key: 'hbo:duna', title: 'Duna' });
        await ana.page.click('button[data-tab="feed"]');
        await ana.page.waitForSelector('#feed .e-by button');
        await post(b, `/v1/friends/dev-${a.uid}/remove`, {});
        await press(ana.page, '#feed .e-by button');
      },
    },
  ];
  for (const [i, refusal] of refusals.entries()) {
    const a = { uid: `ana10${i}`, name: 'Ana' };
    const b = { uid: `bia10${i}`, name: 'Bia' };
    const [ana] = await Promise.all([home(a), home(b)]);
    await befriend(f.rooms().base, a, b);
    await refusal.act(ana, a, b);
    await expect.poll(() => toast(ana.page), { message: refusal.name }).toBe(refusal.notice);
  }
});

it('keeps a flood of invitation cards inside the smallest window, each one reachable, with hostile texts shown as text', async () => {
  const ANA = { uid: 'ana15', name: '<b onmouseover="window.hacked=1">Ana</b>' };
  const BIA = { uid: 'bia15', name: 'Bia' };
  await fetch(`${f.rooms().base}/v1/me`, { headers: devHeaders(ANA) });
  const bia = await f.open(BIA, undefined, { width: 720, height: 480 });
  await bia.page.waitForSelector('#home:not([hidden])');
  await befriend(f.rooms().base, ANA, BIA);
  const titles = Array.from({ length: 12 }, (_, i) => `<img src=x onerror="window.hacked=1">\u202E${i}`);
  // Rooms first: creating one signs Ana in under another name.
  const codes: string[] = [];
  for (const title of titles) codes.push(await createRoom(ANA, title));
  for (const code of codes) await invite(ANA, 'dev-bia15', code);

  const cards = bia.page.locator('#invites .invite-card');
  await nextRefresh(bia);
  expect(await cards.count()).toBe(12);
  expect(await bia.page.$$eval('#invites .ic-text', (els) => els.map((el) => el.querySelectorAll('*').length))).toEqual(Array(12).fill(2));
  // The server drops the direction mark, and the page shows the rest as text. Cards come in the
  // order of the refreshes that brought them, which may split the invitations.
  const shown = titles.map((t) => `${ANA.name}chamou para ${t.replace('\u202E', '')}`);
  expect((await cards.locator('.ic-text').allTextContents()).sort()).toEqual(shown.sort());
  // The stack stays inside the window and scrolls: the card at its top can still be pressed.
  const box = await bia.page.$eval('#invites', (el) => el.getBoundingClientRect().toJSON());
  expect(box.top).toBeGreaterThanOrEqual(0);
  expect(box.bottom).toBeLessThanOrEqual(480);
  await cards.first().locator('button.icon').click();
  expect(await cards.count()).toBe(11);
  expect(await bia.page.evaluate(() => (window as { hacked?: number }).hacked)).toBeUndefined();
});

it('says a request is gone when its sender deleted her account before it was accepted, and drops its row', async () => {
  const ANA = { uid: 'ana13', name: 'Ana' };
  const BIA = { uid: 'bia13', name: 'Bia' };
  await fetch(`${f.rooms().base}/v1/me`, { headers: devHeaders(ANA) });
  const bia = await home(BIA);
  await post(ANA, '/v1/friends', { uid: 'dev-bia13' });
  await openFriends(bia.page);
  await expect.poll(() => rows(bia.page, 'requests')).toEqual([['Ana', 'Aceitar', 'Recusar']]);

  await post(ANA, '/v1/me/delete', {});
  await press(bia.page, '#requests button:text-is("Aceitar")');
  await expect.poll(() => toast(bia.page)).toBe('Esse pedido não existe mais.');
  await expect.poll(() => bia.page.isVisible('#requests-block')).toBe(false);
  expect(await rows(bia.page, 'friends')).toEqual([]);
});

it('shows one card for a room however often a friend invites into it, and dismisses them all with it', async () => {
  const ANA = { uid: 'ana14', name: 'Ana' };
  const BIA = { uid: 'bia14', name: 'Bia' };
  const [, bia] = await Promise.all([home(ANA), home(BIA)]);
  await befriend(f.rooms().base, ANA, BIA);
  const code = await createRoom(ANA, 'Sala da Ana');
  await invite(ANA, 'dev-bia14', code);
  const cards = bia.page.locator('#invites .invite-card');
  await nextRefresh(bia);
  expect(await cards.count()).toBe(1);

  // Sent again, the invitation is a new one on the server; two refreshes later there is still one card.
  await invite(ANA, 'dev-bia14', code);
  await nextRefresh(bia);
  await nextRefresh(bia);
  expect(await cards.count()).toBe(1);

  await cards.locator('button.icon').click();
  await expect
    .poll(async () => {
      const res = await fetch(`${f.rooms().base}/v1/me`, { headers: devHeaders(BIA) });
      return ((await res.json()) as { invites: unknown[] }).invites.length;
    })
    .toBe(0);
});
