// Choosing what the room watches from the streaming webview, in Chromium against the real rooms
// server: watching alone until a title opens and a private room is made from it, sharing the
// title a member opens while browsing, and reports of a hostile streaming page that must never
// become the room's content.
import type { Page } from 'playwright-core';
import { expect, it } from 'vitest';
import type { ContentRef } from '@ruvo/protocol';
import type { Member } from '../rooms/support/member';
import { pageFixture } from '../page/support/fixture';
import { createRoom, fill, leaveAll } from '../page/support/members';
import { joinInPage, shownRoomCode } from '../page/support/page-stage';
import type { TestShell } from '../page/support/test-shell';
import { argsOf, bodyClasses, CATALOGUE, expectGlued, report, screenRect, snap, START, toast, WATCH, WATCH_2 } from './support/streaming';

const f = pageFixture();
const ANA = { uid: 'ana', name: 'Ana' };
const BIA = { uid: 'bia', name: 'Bia' };

async function home(user: typeof ANA): Promise<{ page: Page; shell: TestShell }> {
  const opened = await f.open(user);
  await opened.page.waitForSelector('#home:not([hidden])');
  return opened;
}

/** The ambient light's image, null while it is off. */
const ambient = (page: Page) =>
  page.$eval('#ambient', (el) => (el.classList.contains('on') ? (el as HTMLElement).style.backgroundImage : null));

/** Every content the member saw the room take, in order, duplicates dropped. */
function contents(m: Member): (ContentRef | null)[] {
  const seen: (ContentRef | null)[] = [];
  for (const frame of m.frames) {
    if (frame.t !== 'state' && frame.t !== 'welcome') continue;
    const c = (frame.d.playback as { content: ContentRef | null }).content;
    if (JSON.stringify(c) !== JSON.stringify(seen.at(-1) ?? null) || seen.length === 0) seen.push(c);
  }
  return seen;
}

it('watching alone makes a private room named after the open title and shares it, playing, from where the member is', async () => {
  const { page, shell } = await home(ANA);
  await page.click('#start-hbo');
  await page.waitForSelector('#room:not([hidden])');
  expect(await page.locator('#room-title').textContent()).toBe('HBO Max');
  expect(await page.locator('#room-code').textContent()).toBe('—');
  expect(await page.isVisible('#settings')).toBe(false);
  expect(await page.isVisible('#report')).toBe(false);
  await expect.poll(() => argsOf(shell, 'hbo_open')).toEqual([{ url: START, rect: await screenRect(page) }]);
  expect(await page.getAttribute('#room', 'class')).toContain('browsing');
  expect(await page.isVisible('#empty')).toBe(false);

  // Neither the catalogue nor a watch page whose title is not yet loaded makes a room.
  await report(page, CATALOGUE, START);
  await report(page, snap({ show: '', rs: 2 }));
  await report(page, snap({ dur: 0 }));
  await report(page, snap({ dur: null }));
  // A loaded title: named by its show's first 80 characters; its address carries a query and a fragment.
  const show = 'Uma Série de Nome Muito Comprido '.repeat(4);
  await report(page, snap({ show, ep: 'T2 E5: Final', t: 42.5, art: 'https://evil.example/a.jpg' }), `${WATCH}?profile=kids&t=40#resume`);
  await report(page, snap({ show, ep: 'T2 E5: Final', t: 42.5 }), `${WATCH}?profile=kids&t=40#resume`);
  const code = await shownRoomCode(page);
  expect(argsOf(shell, 'create_room')).toEqual([{ mode: 'intimate', visibility: 'private', title: [...show].slice(0, 80).join('') }]);

  // The welcome shares the title, playing, from the member's position; the webview is not opened again.
  const [caio] = await fill(f.rooms().base, code, ['caio']);
  try {
    await expect.poll(() => caio!.client.state?.content ?? null).not.toBeNull();
    expect(caio!.client.state!.content).toEqual({ provider: 'hbo', id: WATCH, title: `${show} · T2 E5: Final`, durationSec: 3000 });
    expect(caio!.client.state!.paused).toBe(false);
    expect(caio!.client.state!.anchorMediaTime).toBeGreaterThanOrEqual(42.5);
    expect(caio!.client.state!.anchorMediaTime).toBeLessThan(50);
    expect(argsOf(shell, 'hbo_open')).toHaveLength(1);
    expect(await bodyClasses(page)).toEqual(['hbo-on', 'watching']);
    expect(await page.getAttribute('#room', 'class')).not.toContain('browsing');
    expect(await page.locator('#now-provider').textContent()).toBe('HBO Max');
    // The room plays: the streaming player is told to, and its overlay comes on with the next report.
    await expect.poll(() => argsOf(shell, 'hbo_cmd')).toContainEqual({ action: 'play', value: null });
    await report(page, snap({ show, t: 43, paused: false }));
    await expect.poll(() => argsOf(shell, 'hbo_cmd')).toContainEqual({ action: 'overlay', value: 1 });
    expect(argsOf(shell, 'create_room')).toHaveLength(1);
    await expectGlued(page, shell);

    // Leaving hides the webview and ends it all; reports of the open title make no new room.
    await page.click('#leave');
    await page.waitForSelector('#home:not([hidden])');
    expect(argsOf(shell, 'hbo_hide').length).toBeGreaterThan(0);
    expect(await bodyClasses(page)).toEqual([]);
    await report(page, snap());
    await expect.poll(() => caio!.client.state?.content?.id).toBe(WATCH);
    expect(argsOf(shell, 'create_room')).toHaveLength(1);
  } finally {
    await leaveAll([caio!]);
  }
});

it('tries a failed creation again on a later report of the still open title', async () => {
  const { page, shell } = await home(BIA);
  let attempts = 0;
  const real = shell.invoke.bind(shell);
  shell.overrides.set('create_room', (args) => {
    attempts += 1;
    if (attempts === 1) return { ok: false, error: 'too-many-rooms' };
    shell.overrides.delete('create_room');
    return real('create_room', args);
  });
  await page.click('#start-hbo');
  await expect.poll(() => argsOf(shell, 'hbo_open')).toHaveLength(1);
  await report(page, snap());
  await expect.poll(() => toast(page)).toBe('Você criou muitas salas na última hora. Tente daqui a pouco.');
  expect(await page.locator('#room-code').textContent()).toBe('—');
  // The reports go on several times a second; one of them tries again once the notice has had its time.
  await expect
    .poll(
      async () => {
        await report(page, snap());
        return page.locator('#room-code').textContent();
      },
      { timeout: 20000, interval: 250 },
    )
    .toMatch(/^[0-9A-Z]{8}$/);
  expect(attempts).toBe(2);
});

it('shares the title a member opens while browsing only with the right to choose, and nothing a hostile page reports', async () => {
  const [ana, bia] = await Promise.all([home(ANA), home(BIA)]);
  // A group room of Ana's: she may choose, the members who join may not.
  const code = await createRoom(f.rooms().base, 'ana', 'Sessão');
  for (const member of [ana, bia]) {
    await joinInPage(member.page, code);
  }
  const [caio] = await fill(f.rooms().base, code, ['caio']);
  try {
    await expect.poll(() => ana.page.isVisible('#pick-hbo')).toBe(true);
    expect(await ana.page.locator('#empty-hint').textContent()).toBe('');
    await expect.poll(() => bia.page.locator('#empty-hint').textContent()).toBe('O anfitrião escolhe o título.');
    expect(await bia.page.isVisible('#pick-hbo')).toBe(false);
    await bia.page.click('#change');
    await expect.poll(() => toast(bia.page)).toBe('Só o anfitrião escolhe o título.');
    await report(bia.page, snap());
    expect(argsOf(bia.shell, 'hbo_open')).toEqual([]);

    // Ana browses from the empty screen; hostile reports while she does share nothing.
    await ana.page.click('#pick-hbo');
    await expect.poll(() => argsOf(ana.shell, 'hbo_open')).toEqual([{ url: START, rect: await screenRect(ana.page) }]);
    const hostile: [string, Record<string, unknown>, string][] = [
      ['no duration', snap({ dur: NaN }), WATCH],
      ['an endless duration', snap({ dur: Infinity }), WATCH],
      ['a day long', snap({ dur: 86400 }), WATCH],
      ['another site', snap(), 'https://evil.example/video/watch/a/b'],
      ['plain http', snap(), 'http://play.max.com/video/watch/a/b'],
      ['no address', snap(), 'javascript:void 0//video/watch/'],
      ['an overlay intent without content', { kind: 'ruvo:toggle', present: true, overlay: true }, WATCH],
      ['a report that is no object', 'ruvo:toggle' as unknown as Record<string, unknown>, WATCH],
    ];
    for (const [, state, url] of hostile) await report(ana.page, state, url);
    // Art from another host and a huge title: shared cut and without the art, with a non-finite position.
    await report(
      ana.page,
      snap({
        show: '',
        ep: '',
        title: `\u2066${'Título '.repeat(100)}\u2069 | HBO Max`,
        art: 'https://artist.api.cdn.max.com.evil.example/a.jpg',
        t: Infinity,
      }),
      `${WATCH_2}?utm=x#y`,
    );
    await expect.poll(() => caio!.client.state?.content?.id).toBe(WATCH_2);
    expect(contents(caio!)).toEqual([
      null,
      { provider: 'hbo', id: WATCH_2, title: [...'Título '.repeat(100)].slice(0, 200).join(''), durationSec: 3000 },
    ]);
    expect(caio!.client.state!.paused).toBe(true);
    expect(caio!.client.state!.anchorMediaTime).toBe(0);
    expect(argsOf(ana.shell, 'hbo_open')).toHaveLength(1);
    await expect.poll(() => bodyClasses(ana.page)).toEqual(['hbo-on', 'watching']);
    expect(await ambient(ana.page)).toBeNull();

    // Bia's page opens what the room watches over her screen area.
    // The open takes the screen area as it is; the class "watching" then gives the screen more
    // room, and the webview follows.
    await expect.poll(() => argsOf(bia.shell, 'hbo_open').map((a) => a.url)).toEqual([WATCH_2]);
    await expect.poll(() => bodyClasses(bia.page)).toEqual(['hbo-on', 'watching']);
    await expectGlued(bia.page, bia.shell);

    // Ana changes the title: a second open title while browsing again replaces it once.
    await ana.page.click('#change');
    await expect.poll(() => argsOf(ana.shell, 'hbo_open')).toHaveLength(2);
    await expect.poll(() => bodyClasses(ana.page)).toEqual(['hbo-on']);
    await report(ana.page, snap({ t: 12, paused: false, art: 'https://artist.api.cdn.max.com/images/x.jpg' }), WATCH);
    await report(ana.page, snap({ t: 12.5, paused: false }), WATCH);
    await expect.poll(() => caio!.client.state?.content?.id).toBe(WATCH);
    expect(contents(caio!).map((c) => c?.id ?? null)).toEqual([null, WATCH_2, WATCH]);
    expect(caio!.client.state!.content!.art).toBe('https://artist.api.cdn.max.com/images/x.jpg');
    // The artwork the service showed while choosing lights the room, and stays with the title.
    expect(await ambient(ana.page)).toBe('url("https://artist.api.cdn.max.com/images/x.jpg")');
    expect(caio!.client.state!.paused).toBe(false);
    await expect.poll(() => argsOf(bia.shell, 'hbo_open').map((a) => a.url)).toEqual([WATCH_2, WATCH]);
  } finally {
    await leaveAll([caio!]);
  }
});

it('shares nothing from the new room when the member left the title while the room was being made', async () => {
  const { page, shell } = await home(BIA);
  const letThrough = shell.holdNext('create_room');
  await page.click('#start-hbo');
  await expect.poll(() => argsOf(shell, 'hbo_open')).toHaveLength(1);
  await report(page, snap({ t: 30 }));
  await expect.poll(() => argsOf(shell, 'create_room')).toHaveLength(1);
  // Back to the catalogue before the room exists.
  await report(page, CATALOGUE, START);
  letThrough();
  const code = await shownRoomCode(page);
  const [caio] = await fill(f.rooms().base, code, ['caio']);
  try {
    await expect.poll(() => page.locator('#count').textContent()).toBe('2');
    expect(caio!.client.state?.content).toBeNull();
    expect(await page.getAttribute('#room', 'class')).toContain('browsing');
    // The next title the member opens is shared as the player stands.
    await report(page, snap({ t: 7 }), WATCH_2);
    await expect.poll(() => caio!.client.state?.content?.id).toBe(WATCH_2);
    expect(caio!.client.state!.paused).toBe(true);
    expect(caio!.client.state!.anchorMediaTime).toBe(7);
    expect(contents(caio!).map((c) => c?.id ?? null)).toEqual([null, WATCH_2]);
  } finally {
    await leaveAll([caio!]);
  }
});

it('goes back to watching when the host picks again the title the room already watches', async () => {
  const ana = await home(ANA);
  const code = await createRoom(f.rooms().base, 'ana', 'Sessão');
  await joinInPage(ana.page, code);
  const [caio] = await fill(f.rooms().base, code, ['caio']);
  try {
    await expect.poll(() => ana.page.isVisible('#pick-hbo')).toBe(true);
    await ana.page.click('#pick-hbo');
    await report(ana.page, snap({ t: 30, paused: false }), WATCH);
    await expect.poll(() => caio!.client.state?.content?.id).toBe(WATCH);
    await expect.poll(() => bodyClasses(ana.page)).toEqual(['hbo-on', 'watching']);

    // She looks at the catalogue and opens the same title again.
    await ana.page.click('#change');
    await expect.poll(() => bodyClasses(ana.page)).toEqual(['hbo-on']);
    // A late report of the title's page, before the catalogue loads, leaves her choosing.
    await report(ana.page, snap({ t: 30.5, paused: false }), WATCH);
    expect(await ana.page.getAttribute('#room', 'class')).toContain('browsing');
    await report(ana.page, CATALOGUE, START);
    await report(ana.page, snap({ t: 31, paused: false }), WATCH);
    await report(ana.page, snap({ t: 31.5, paused: false }), WATCH);
    await expect.poll(() => bodyClasses(ana.page)).toEqual(['hbo-on', 'watching']);
    expect(await ana.page.getAttribute('#room', 'class')).not.toContain('browsing');
    expect(contents(caio!).map((c) => c?.id ?? null)).toEqual([null, WATCH]);
  } finally {
    await leaveAll([caio!]);
  }
});
