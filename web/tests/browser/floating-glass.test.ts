// What floats over other content keeps a near-solid floor under its tint, so that text beneath
// never reads through it where the engine draws no backdrop blur (WebKitGTK often does not).
import { readFile } from 'node:fs/promises';
import { join } from 'node:path';
import type { Browser } from 'playwright-core';
import { afterAll, beforeAll, expect, it } from 'vitest';
import { launchChromium } from './support/chromium';

let browser: Browser;
beforeAll(async () => {
  browser = await launchChromium();
});
afterAll(async () => {
  await browser.close();
});

it.each([
  ['the account menu', '<div class="glass menu">x</div>'],
  ['a dialog', '<dialog class="glass dialog" open>x</dialog>'],
  ['an invitation card', '<div class="glass invite-card">x</div>'],
])('%s paints its floor', async (_, markup) => {
  const style = await readFile(join(__dirname, '../../style.css'), 'utf8');
  const page = await browser.newPage();
  await page.setContent(`<style>${style}</style>${markup}`);
  const background = await page.$eval('body > *', (el) => getComputedStyle(el).backgroundColor);
  await page.close();
  expect(background).toBe('rgba(14, 16, 26, 0.82)');
});
