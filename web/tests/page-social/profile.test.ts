// The profile dialog against the real rooms server: name and handle with their refusals, and
// the account's deletion, after which a friend's page no longer shows the user.
import type { Page } from 'playwright-core';
import { expect, it } from 'vitest';
import { pageFixture } from '../page/support/fixture';
import { befriend, clearNotices, home as homeOf, nextRefresh, peopleCalls, rows, toast } from './support/social';

const f = pageFixture();
const home = (user: { uid: string; name: string }) => homeOf(f, user);

async function openProfile(page: Page): Promise<void> {
  await page.click('#me');
  await page.click('#open-profile');
  await page.waitForSelector('#profile-dialog[open]');
}

it('saves only a changed name and handle, and says why a handle is refused', async () => {
  const ANA = { uid: 'ana3', name: 'Ana' };
  const BIA = { uid: 'bia3', name: 'Bia' };
  const [ana, bia] = await Promise.all([home(ANA), home(BIA)]);
  await expect.poll(() => ana.page.locator('#me-name').textContent()).toBe('Ana (teste local)');

  const cases: { who: typeof ana; name: string; handle: string; sent: Record<string, string> | null; notice?: string }[] = [
    // Unchanged or blank fields send nothing and say nothing.
    { who: ana, name: 'Ana', handle: '', sent: null },
    { who: ana, name: '   ', handle: '  ', sent: null },
    // One leading "@" and the blanks around go; both changes travel together.
    { who: ana, name: ' Ana Lima ', handle: ' @ana.lima', sent: { displayName: 'Ana Lima', handle: 'ana.lima' }, notice: 'Perfil salvo' },
    { who: ana, name: 'Ana Lima', handle: 'a!', sent: { handle: 'a!' }, notice: '@ com 3 a 20 letras, números, _ ou .' },
    // Handles are one person's whatever their case.
    { who: bia, name: 'Bia', handle: 'ANA.LIMA', sent: { handle: 'ANA.LIMA' }, notice: 'Esse @ já está em uso.' },
  ];
  for (const c of cases) {
    const { page, shell } = c.who;
    const before = peopleCalls(shell, '/v1/me/profile').length;
    await clearNotices(page);
    await openProfile(page);
    await page.fill('#pf-name', c.name);
    await page.fill('#pf-handle', c.handle);
    await page.click('#profile-dialog button[value="ok"]');
    if (c.sent) {
      await expect.poll(() => toast(page)).toBe(c.notice);
      expect(
        peopleCalls(shell, '/v1/me/profile')
          .slice(before)
          .map((call) => call.args.body),
      ).toEqual([c.sent]);
    } else {
      expect(peopleCalls(shell, '/v1/me/profile')).toHaveLength(before);
      expect(await page.isVisible('#toast.show')).toBe(false);
    }
    if (c.notice === 'Perfil salvo')
      await expect.poll(() => page.locator('#me-name').textContent()).toBe('Ana Lima · @ana.lima (teste local)');
  }
  // The dialog opens with the saved values.
  await openProfile(ana.page);
  expect([await ana.page.inputValue('#pf-name'), await ana.page.inputValue('#pf-handle')]).toEqual(['Ana Lima', 'ana.lima']);
});

it('deletes the account from the page: the entry screen, and a friend no longer sees the user', async () => {
  const ANA = { uid: 'ana4', name: 'Ana' };
  const BIA = { uid: 'bia4', name: 'Bia' };
  const [ana, bia] = await Promise.all([home(ANA), home(BIA)]);
  await befriend(f.rooms().base, ANA, BIA);
  await bia.page.click('#open-friends');
  await expect.poll(() => rows(bia.page, 'friends')).toEqual([['Ana', 'Remover']]);

  // Cancelling the question deletes nothing.
  await openProfile(ana.page);
  await ana.page.click('#delete-account');
  expect(await ana.page.locator('#profile-dialog').evaluate((d: HTMLDialogElement) => d.open)).toBe(false);
  await ana.page.click('#delete-dialog button[value="cancel"]');
  expect(ana.shell.count('delete_account')).toBe(0);

  await openProfile(ana.page);
  await ana.page.click('#delete-account');
  await ana.page.click('#delete-dialog button[value="ok"]');
  await ana.page.waitForSelector('#entry:not([hidden])');
  await expect.poll(() => toast(ana.page)).toBe('Conta excluída.');
  expect(ana.shell.count('delete_account')).toBe(1);

  // Bia's open dialog loses Ana at her next refresh.
  await nextRefresh(bia);
  expect(await rows(bia.page, 'friends')).toEqual([]);
  expect(await bia.page.isVisible('#friends-empty')).toBe(true);
});

it('reports a failed deletion and keeps the user signed in', async () => {
  const ANA = { uid: 'ana5', name: 'Ana' };
  const { page, shell } = await home(ANA);
  shell.overrides.set('delete_account', () => ({ ok: false, error: 'firebase-500' }));
  await openProfile(page);
  await page.click('#delete-account');
  await page.click('#delete-dialog button[value="ok"]');
  await expect.poll(() => toast(page)).toBe('Não foi possível excluir agora (firebase-500). Tente de novo.');
  expect(await page.isVisible('#home')).toBe(true);
});
