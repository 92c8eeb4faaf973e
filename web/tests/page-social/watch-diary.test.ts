// The watch-session diary in Chromium against the real rooms server: a title played long
// enough in a room is logged with the room and the companions, and leaving the room asks
// "Como foi?" with the logged entry.
import { afterEach, expect, it } from 'vitest';
import { createRoom, type Member } from '../rooms/support/member';
import { pageFixture } from '../page/support/fixture';
import { choose, fill, leaveAll } from '../page/support/members';
import { joinInPage } from '../page/support/page-stage';
import { report, snap, WATCH } from '../page-streaming/support/streaming';
import { befriend, peopleCalls, toast } from './support/social';

const f = pageFixture();
const ANA = { uid: 'ana8', name: 'Ana' };
let members: Member[] = [];

afterEach(async () => {
  await leaveAll(members.splice(0));
});

it('logs a title played past "ruvo.logAfterMs" once, with the companions, and asks "Como foi?" on leaving', async () => {
  const code = await createRoom(f.rooms().base, 'caio8', 'intimate');
  // Only friends are kept as companions.
  await befriend(f.rooms().base, ANA, { uid: 'caio8', name: 'caio8' });
  const [caio] = await fill(f.rooms().base, code, ['caio8']);
  members.push(caio!);
  const { page, shell } = await f.open(ANA);
  await page.waitForSelector('#home:not([hidden])');
  // The setting is read once at start-up: store it and start the page again.
  await page.evaluate(() => localStorage.setItem('ruvo.logAfterMs', '2000'));
  await page.reload();
  await page.waitForSelector('#home:not([hidden])');
  await joinInPage(page, code);
  await expect.poll(() => page.locator('#count').textContent()).toBe('2');

  await choose(caio!, { provider: 'hbo', id: WATCH, title: 'A Casa', durationSec: 3000 });
  await expect.poll(() => page.locator('#now-title').textContent()).toBe('A Casa');
  // The streaming player plays: its reports say so until the title is logged.
  await expect
    .poll(async () => {
      await report(page, snap({ paused: false, t: 5 }));
      return peopleCalls(shell, '/v1/diary').length;
    })
    .toBe(1);
  expect(peopleCalls(shell, '/v1/diary')[0]!.args.body).toEqual({
    key: WATCH,
    title: 'A Casa',
    art: null,
    link: WATCH,
    room: code,
    with: [{ uid: 'dev-caio8', name: 'caio8' }],
  });

  // Leaving asks about the logged title on the home screen.
  await page.click('#leave');
  await page.waitForSelector('#home:not([hidden])');
  await page.waitForSelector('#entry-dialog[open]');
  expect(await page.isVisible('#entry-ask')).toBe(true);
  expect(await page.locator('#entry-title').textContent()).toBe('A Casa');
  expect(await page.locator('#entry-meta').textContent()).toMatch(/^com caio8 · /);
  await page.click('#entry-stars .stars-hit button:nth-child(8)', { force: true });
  await page.click('#entry-dialog button[value="ok"]');
  // Saved before the tab loads the diary, whose answer would otherwise be from before the save.
  await expect.poll(() => toast(page)).toBe('Salvo');
  await page.click('button[data-tab="diary"]');
  await expect.poll(() => page.locator('#diary .stars').textContent()).toBe('★★★★');
  // Logged once in this page load.
  expect(peopleCalls(shell, '/v1/diary')).toHaveLength(1);
});
