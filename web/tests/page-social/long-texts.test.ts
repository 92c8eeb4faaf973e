// Long texts without a break, as another user can set them, in the smallest window: the
// invitation card, the feed, the friends dialog and the friend's page keep them inside the window.
import type { Page } from 'playwright-core';
import { expect, it } from 'vitest';
import { devHeaders, pageFixture } from '../page/support/fixture';
import { createRoom } from '../page/support/members';
import { befriend, nextRefresh, press } from './support/social';

const f = pageFixture();

/** Texts drawn past the right or left edge of their card, dialog or the window. */
const outside = (page: Page) =>
  page.evaluate(() => {
    const out: string[] = [];
    const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      const range = document.createRange();
      range.selectNodeContents(node);
      const r = range.getBoundingClientRect();
      if (r.width === 0 || node.parentElement!.getClientRects().length === 0) continue;
      const box = node.parentElement!.closest('li, dialog, .invite-card')?.getBoundingClientRect() ?? { left: 0, right: window.innerWidth };
      if (r.right > box.right + 1 || r.left < box.left - 1) out.push(node.textContent!.slice(0, 12));
    }
    return out;
  });

it("wraps a friend's unbroken name and titles inside the smallest window", async () => {
  const ANA = { uid: 'ana12', name: 'W'.repeat(40) };
  const BIA = { uid: 'bia12', name: 'Bia' };
  await fetch(`${f.rooms().base}/v1/me`, { headers: devHeaders(ANA) });
  const opened = await f.open(BIA, undefined, { width: 720, height: 480 });
  const { page } = opened;
  await page.waitForSelector('#home:not([hidden])');
  await befriend(f.rooms().base, ANA, BIA);
  const diary = await fetch(`${f.rooms().base}/v1/diary`, {
    method: 'POST',
    headers: devHeaders(ANA),
    body: JSON.stringify({ key: 'hbo:t', title: 'T'.repeat(200) }),
  });
  expect(diary.status).toBe(200);
  const room = await createRoom(f.rooms().base, ANA.uid, 'X'.repeat(80));
  const invite = await fetch(`${f.rooms().base}/v1/invites`, {
    method: 'POST',
    headers: devHeaders(ANA),
    body: JSON.stringify({ to: 'dev-bia12', room }),
  });
  expect(invite.status).toBe(200);

  // The invitation's card comes with the next profile refresh.
  await nextRefresh(opened);
  expect(await page.locator('#invites .invite-card').count()).toBe(1);
  await page.click('button[data-tab="feed"]');
  await page.waitForSelector('#feed li');
  expect(await outside(page)).toEqual([]);
  await page.click('#open-friends');
  await page.waitForSelector('#friends li');
  expect(await outside(page)).toEqual([]);
  await page.keyboard.press('Escape');
  await press(page, '#feed .e-by button');
  await page.waitForSelector('#pg-diary li');
  expect(await outside(page)).toEqual([]);
});
