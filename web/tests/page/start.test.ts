// Start-up: where the page goes with and without a user, a pending join and a start room.
import { expect, it } from 'vitest';
import { pageFixture } from './support/fixture';

const f = pageFixture();
const ANA = { uid: 'ana', name: 'Ana' };

async function createRoom(title: string): Promise<string> {
  const res = await fetch(`${f.rooms().base}/v1/rooms`, {
    method: 'POST',
    headers: { Authorization: 'Bearer dev:ana:Ana', 'Content-Type': 'application/json' },
    body: JSON.stringify({ mode: 'intimate', visibility: 'private', title }),
  });
  return ((await res.json()) as { code: string }).code;
}

const visibleScreen = `['entry', 'home', 'room'].filter((id) => !document.getElementById(id).hidden).join()`;

it('routes at start: signed out to entry, pending join before the start room, else home', async () => {
  const [pending, configured] = await Promise.all([createRoom('Pendente'), createRoom('Do início')]);
  const cases = [
    { name: 'signed out', user: null, pending: pending, room: configured, screen: 'entry', title: '' },
    { name: 'pending join and start room', user: ANA, pending, room: configured, screen: 'room', title: 'Pendente' },
    { name: 'start room', user: ANA, pending: null, room: configured, screen: 'room', title: 'Do início' },
    { name: 'nothing', user: ANA, pending: null, room: '', screen: 'home', title: '' },
  ];
  for (const c of cases) {
    const { page, shell } = await f.open(c.user, (s) => {
      s.pendingJoin = c.pending;
      s.startRoom = c.room;
    });
    await page.waitForFunction((title) => document.getElementById('room-title')!.textContent === title || title === '', c.title);
    await expect.poll(() => page.evaluate(visibleScreen), { message: c.name }).toBe(c.screen);
    if (c.screen === 'room') await expect.poll(() => page.locator('#room-title').textContent()).toBe(c.title);
    // Signed out, the pending code stays with the native side until a sign-in.
    expect(shell.count('take_join'), c.name).toBe(c.user ? 1 : 0);
    await page.close();
  }
});

it('signs in from the entry screen, enters a pending room, and signs out again', async () => {
  const code = await createRoom('Esperando');
  const { page, shell } = await f.open(null, (s) => (s.pendingJoin = code));
  await page.waitForSelector('#entry:not([hidden])');
  // A sign-in that does not finish in time leaves the button usable with the reason shown.
  await page.click('#sign-in');
  await expect.poll(() => page.locator('#entry-error').textContent()).toBe('O login não foi concluído a tempo. Tente de novo.');
  expect(await page.isEnabled('#sign-in')).toBe(true);
  expect(await page.isVisible('#sign-in-hint')).toBe(false);

  shell.signInAs = ANA;
  await page.click('#sign-in');
  await page.waitForSelector('#room:not([hidden])');
  await expect.poll(() => page.locator('#room-title').textContent()).toBe('Esperando');
  await page.click('#leave');
  await page.waitForSelector('#home:not([hidden])');
  expect(await page.locator('#me').textContent()).toBe('A');
  expect(await page.locator('#me-name').textContent()).toBe('Ana (teste local)');
  await page.click('#me');
  await page.click('#sign-out');
  await page.waitForSelector('#entry:not([hidden])');
  expect(shell.user).toBeNull();
});
