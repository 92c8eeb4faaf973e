// Watching a streaming title in the room, in Chromium against the real rooms server: what the
// stage shows of each content, one title loading at a time however fast the room switches, the
// webview stepping aside for dialogs and following the layout, and the keys, the overlay's
// intents and cinema mode, which move the room and never the player directly.
import type { Page } from 'playwright-core';
import { afterEach, describe, expect, it } from 'vitest';
import type { ContentRef, PlaybackState } from '@ruvo/protocol';
import { createRoom, type Member } from '../rooms/support/member';
import { pageFixture } from '../page/support/fixture';
import { choose, fill, leaveAll } from '../page/support/members';
import { emit, joinInPage, lastNotice, notices } from '../page/support/page-stage';
import type { TestShell } from '../page/support/test-shell';
import { ART, argsOf, bodyClasses, expectGlued, report, screenRect, snap, WATCH, WATCH_2 } from './support/streaming';

const f = pageFixture();
const ANA = { uid: 'ana', name: 'Ana' };
let members: Member[] = [];

afterEach(async () => {
  await leaveAll(members.splice(0));
});

/** Ana's page in a room of Caio's where both may choose the title; Caio is a member in Node. */
async function inCaiosRoom(setup?: (shell: TestShell) => void): Promise<{ page: Page; shell: TestShell; caio: Member }> {
  const code = await createRoom(f.rooms().base, 'caio', 'intimate');
  const [caio] = await fill(f.rooms().base, code, ['caio']);
  members.push(caio!);
  const { page, shell } = await f.open(ANA, setup);
  await page.waitForSelector('#home:not([hidden])');
  await joinInPage(page, code);
  await expect.poll(() => page.locator('#count').textContent()).toBe('2');
  return { page, shell, caio: caio! };
}

/** The stage as the member reads it. */
function stage(page: Page) {
  return page.evaluate(() => {
    const el = (id: string) => document.getElementById(id)!;
    const art = el('now-art') as HTMLImageElement;
    const ambient = el('ambient');
    return {
      title: el('now-title').textContent,
      art: art.hidden ? null : art.getAttribute('src'),
      provider: el('now-provider').textContent,
      controls: !el('hbo-controls').hidden,
      empty: el('empty').hidden ? null : el('empty-hint').textContent,
      ambient: ambient.classList.contains('on') ? ambient.style.backgroundImage : null,
    };
  });
}

describe('the stage', () => {
  it('reads "Conectando…" until the room answers, then shows what the room watches', async () => {
    const code = await createRoom(f.rooms().base, 'caio', 'intimate');
    const [caio] = await fill(f.rooms().base, code, ['caio']);
    members.push(caio!);
    let letIn: () => void = () => {};
    const { page, shell } = await f.open(ANA, (shell) => {
      letIn = shell.holdNext('ticket');
    });
    await page.waitForSelector('#home:not([hidden])');
    await joinInPage(page, code);
    await expect
      .poll(() => stage(page))
      .toEqual({ title: '', art: null, provider: '', controls: false, empty: 'Conectando…', ambient: null });
    letIn();
    await expect.poll(() => stage(page)).toEqual({ title: '', art: null, provider: '', controls: false, empty: '', ambient: null });
    // Nothing plays yet: a dialog leaves the webview alone.
    await page.click('#report');
    await page.keyboard.press('Escape');
    expect(argsOf(shell, 'hbo_hide')).toEqual([]);

    const cases: [string, ContentRef, Awaited<ReturnType<typeof stage>>, string | null][] = [
      [
        'a streaming title with its artwork',
        { provider: 'hbo', id: WATCH, title: 'A Casa do Dragão · T1 E2', art: ART, durationSec: 3000 },
        { title: 'A Casa do Dragão · T1 E2', art: ART, provider: 'HBO Max', controls: true, empty: null, ambient: `url("${ART}")` },
        WATCH,
      ],
      [
        'a streaming title without a title, its artwork from another host',
        { provider: 'hbo', id: WATCH_2, title: '', art: 'https://evil.example/a.jpg' },
        { title: 'Vídeo', art: null, provider: 'HBO Max', controls: true, empty: null, ambient: null },
        WATCH_2,
      ],
      [
        'another provider',
        { provider: 'link', id: 'https://example.com/v.mp4', title: 'Clip' },
        { title: 'Clip', art: null, provider: 'link', controls: false, empty: 'Conteúdo não suportado.', ambient: null },
        null,
      ],
    ];
    for (const [what, ref, shown, opened] of cases) {
      const before = argsOf(shell, 'hbo_open').length;
      await choose(caio!, ref);
      await expect.poll(() => stage(page), { message: what }).toEqual(shown);
      expect(
        argsOf(shell, 'hbo_open')
          .slice(before)
          .map((a) => a.url),
        what,
      ).toEqual(opened ? [opened] : []);
    }
    expect(await bodyClasses(page)).toEqual(['hbo-on', 'watching']);
  });
});

it('loads one title at a time however fast the room switches, and ends on the last one, in place', async () => {
  const held: (() => void)[] = [];
  const { page, shell, caio } = await inCaiosRoom((shell) =>
    shell.overrides.set('hbo_open', () => new Promise((resolve) => held.push(() => resolve({ ok: true })))),
  );
  const titles = ['Um', 'Dois', 'Três', 'Quatro'];
  const refs = titles.map((title, i) => ({ provider: 'hbo', id: `${WATCH}${i}`, title }));
  for (const ref of refs) await choose(caio, ref);
  await expect.poll(() => page.locator('#now-title').textContent()).toBe('Quatro');
  expect(argsOf(shell, 'hbo_open').map((a) => a.url)).toEqual([refs[0]!.id]);

  // A dialog opens while the first title still loads: the webview steps aside and stays aside
  // when the open, which shows it, answers.
  await page.click('#report');
  await expect.poll(() => argsOf(shell, 'hbo_hide')).toHaveLength(1);
  held.shift()!();
  await expect.poll(() => argsOf(shell, 'hbo_open').map((a) => a.url)).toEqual([refs[0]!.id, refs[3]!.id]);
  expect(argsOf(shell, 'hbo_hide')).toHaveLength(2);
  held.shift()!();
  await expect.poll(() => argsOf(shell, 'hbo_hide')).toHaveLength(3);
  expect(shell.count('hbo_show')).toBe(0);

  // Closing the dialog brings the webview back over the screen area, and it follows the layout.
  await page.keyboard.press('Escape');
  await expect.poll(() => shell.count('hbo_show')).toBe(1);
  expect(argsOf(shell, 'hbo_show')).toEqual([{ rect: await screenRect(page) }]);
  await expectGlued(page, shell);
  await page.setViewportSize({ width: 900, height: 600 });
  await expectGlued(page, shell);
  expect(argsOf(shell, 'hbo_open')).toHaveLength(2);
});

it("takes the webview back to the room's title when the streaming page goes to another title on its own", async () => {
  const { page, shell, caio } = await inCaiosRoom();
  await choose(caio, { provider: 'hbo', id: WATCH, title: 'Um' });
  await expect.poll(() => argsOf(shell, 'hbo_open').map((a) => a.url)).toEqual([WATCH]);
  await report(page, snap());
  const opened = () => argsOf(shell, 'hbo_open').map((a) => a.url);

  // The service's page moves on by itself, as to its next episode: the member would watch
  // another title than the room, in step with the room's clock.
  await report(page, snap({ show: 'Outro', ep: 'T1 E3' }), `${WATCH_2}?autoplay=1`);
  await expect.poll(opened).toEqual([WATCH, WATCH]);
  expect(caio.client.state!.content!.id).toBe(WATCH);

  // Once back, reports of that page still under way send it back no more; a page that then
  // rewrites the room's address to that title's is left there rather than sent back again and
  // again; pages that are no title (signing in, the catalogue) are the member's own business.
  await report(page, snap({ show: 'Outro' }), WATCH_2);
  await report(page, snap(), WATCH);
  await report(page, snap({ show: 'Outro' }), WATCH_2);
  await report(page, { kind: 'tick', present: false, overlay: false }, 'https://play.max.com/signin');
  await report(page, snap(), WATCH);
  // The room's own switch: the page left behind still reports under its old address meanwhile.
  await choose(caio, { provider: 'hbo', id: WATCH_2, title: 'Dois' });
  await expect.poll(opened).toEqual([WATCH, WATCH, WATCH_2]);
  await report(page, snap(), WATCH);
  await report(page, snap({ show: 'Outro' }), WATCH_2);
  expect(opened()).toEqual([WATCH, WATCH, WATCH_2]);
});

describe('keys, overlay intents and cinema mode', () => {
  /** The room's state as Caio last had it, once it satisfies `pred`. */
  const roomState = (caio: Member, pred: (p: PlaybackState) => boolean) =>
    expect.poll(() => (caio.client.state && pred(caio.client.state) ? 'ok' : JSON.stringify(caio.client.state))).toBe('ok');

  /**
   * Toggles through `act` and waits until the room is `paused` and the page has moved its
   * player to match, which then reports so, as the streaming player would.
   */
  async function toggled(page: Page, shell: TestShell, caio: Member, act: () => Promise<void>, paused: boolean): Promise<void> {
    const mark = shell.calls.length;
    await act();
    await roomState(caio, (p) => p.paused === paused);
    const action = paused ? 'pause' : 'play';
    await expect.poll(() => shell.calls.slice(mark).some((c) => c.cmd === 'hbo_cmd' && c.args.action === action)).toBe(true);
    await report(page, snap({ t: caio.client.state!.anchorMediaTime, paused }));
  }

  it('move the room from where the member is, within the title', async () => {
    const { page, shell, caio } = await inCaiosRoom();
    // Without a content, neither a key nor an intent asks the room anything.
    await page.keyboard.press('Space');
    await report(page, { kind: 'ruvo:toggle', present: true, overlay: true });
    await choose(caio, { provider: 'hbo', id: WATCH, title: 'A Casa', durationSec: 3000 });
    await roomState(caio, (p) => p.content?.id === WATCH && p.paused);
    // The page acts on the room's state as it has it: wait until it shows the title.
    await expect.poll(() => bodyClasses(page)).toEqual(['hbo-on', 'watching']);
    expect(caio.frames.some((fr) => fr.t === 'state' && (fr.d.playback as PlaybackState).paused === false)).toBe(false);

    const seeks: [string, number, string, number][] = [
      ['forward', 100, 'ArrowRight', 110],
      ['forward near the end', 2995, 'ArrowRight', 2999],
      ['back from the start', 4, 'ArrowLeft', 0],
      ['back', 50, 'ArrowLeft', 40],
    ];
    for (const [what, t, key, to] of seeks) {
      await report(page, snap({ t }));
      await page.keyboard.press(key);
      await expect.poll(() => caio.client.state?.anchorMediaTime, { message: what }).toBe(to);
    }
    // A space typed into the chat is text, not a toggle.
    await page.click('#chat-text');
    await page.keyboard.press('Space');
    await page.locator('#chat-text').blur();
    await toggled(page, shell, caio, () => page.keyboard.press('Space'), false);
    await toggled(page, shell, caio, () => page.keyboard.press('Space'), true);
    expect(await page.inputValue('#chat-text')).toBe(' ');

    // The overlay's intents, while the webview has the keyboard.
    const intents: [Record<string, unknown>, (p: PlaybackState) => boolean][] = [
      [{ kind: 'ruvo:seek', to: 120 }, (p) => p.anchorMediaTime === 120 && p.paused],
      [{ kind: 'ruvo:seek', to: -5 }, (p) => p.anchorMediaTime === 0],
    ];
    for (const [intent, then] of intents) {
      await report(page, { present: true, overlay: true, ...intent });
      await roomState(caio, then);
    }
    for (const paused of [false, true]) {
      await toggled(page, shell, caio, () => report(page, { kind: 'ruvo:toggle', present: true, overlay: true }), paused);
    }
    // A seek to no number asks nothing: the next intent is the next change the room sees.
    await report(page, { kind: 'ruvo:seek', to: NaN, present: true, overlay: true });
    await report(page, snap({ t: 0 }));
    await report(page, { kind: 'ruvo:fwd', present: true, overlay: true });
    await roomState(caio, (p) => p.anchorMediaTime === 10);
    const seekStates = caio.frames.filter((fr) => fr.t === 'state' && (fr.d.cause as { kind?: string })?.kind === 'intent.seek');
    expect(seekStates.map((fr) => (fr.d.playback as PlaybackState).anchorMediaTime)).toEqual([110, 2999, 0, 40, 120, 0, 10]);
    // The player itself is driven only by the room's answers.
    expect(
      argsOf(shell, 'hbo_cmd')
        .filter((a) => a.action === 'seek')
        .every((a) => typeof a.value === 'number'),
    ).toBe(true);
  });

  it('cinema mode fills the window, follows F, Escape and the overlay, and ends on leaving', async () => {
    const { page, shell, caio } = await inCaiosRoom();
    await choose(caio, { provider: 'hbo', id: WATCH, title: 'A Casa' });
    await expectGlued(page, shell);
    const windowed = await screenRect(page);
    const fullscreen = () => argsOf(shell, 'set_fullscreen').map((a) => a.on);
    const cinema = async () => ({
      on: (await bodyClasses(page)).includes('cinema'),
      tip: await page.getAttribute('#fullscreen', 'title'),
    });

    // Escape outside cinema mode does nothing.
    await page.keyboard.press('Escape');
    const steps: [string, () => Promise<void>, boolean][] = [
      ['F', () => page.keyboard.press('f'), true],
      ['Escape', () => page.keyboard.press('Escape'), false],
      ['the button', () => page.click('#fullscreen'), true],
      // The bar, and the button with it, is hidden in cinema mode.
      ['Escape after the button', () => page.keyboard.press('Escape'), false],
      ['the overlay', () => report(page, { kind: 'ruvo:fullscreen', present: true, overlay: true }), true],
      ["the overlay's Escape", () => report(page, { kind: 'ruvo:escape', present: true, overlay: true }), false],
      ["the overlay's Escape outside", () => report(page, { kind: 'ruvo:escape', present: true, overlay: true }), false],
      ['F again', () => page.keyboard.press('f'), true],
    ];
    for (const [what, act, on] of steps) {
      await act();
      await expect.poll(cinema, { message: what }).toEqual({ on, tip: on ? 'Sair da tela cheia' : 'Tela cheia' });
    }
    expect(fullscreen()).toEqual([true, false, true, false, true, false, true]);
    // In cinema mode the screen area takes the window, and the webview with it.
    await expectGlued(page, shell);
    expect(await screenRect(page)).not.toEqual(windowed);

    // An invitation to another room, taken in cinema mode, leaves this room and the full screen.
    const other = await createRoom(f.rooms().base, 'duda', 'intimate');
    await emit(page, 'ruvo-join', other);
    await expect.poll(() => page.locator('#room-code').textContent()).toBe(other);
    expect(await bodyClasses(page)).toEqual([]);
    expect(fullscreen().at(-1)).toBe(false);
  });
});

it('turns the overlay on over a shared title and off while choosing, and warns when the service controls may show', async () => {
  const { page, shell, caio } = await inCaiosRoom();
  const overlayCmds = () => argsOf(shell, 'hbo_cmd').filter((a) => a.action === 'overlay' || a.action === 'controls');
  // Before a title plays, the overlay stays off and no warning is given.
  await report(page, snap({ overlay: false, controlsMasked: 0 }));
  await choose(caio, { provider: 'hbo', id: WATCH, title: 'A Casa' });
  await expect.poll(() => bodyClasses(page)).toEqual(['hbo-on', 'watching']);
  expect(overlayCmds()).toEqual([]);

  const steps: [string, Record<string, unknown>, Record<string, unknown>[]][] = [
    ['off while a title plays', snap({ overlay: false }), [{ action: 'overlay', value: 1 }]],
    ['already on', snap({ overlay: true }), []],
    ['no video', { kind: 'tick', present: false, overlay: false }, []],
  ];
  for (const [what, state, sent] of steps) {
    const before = overlayCmds().length;
    await report(page, state);
    // The next report is answered after this one: what this one sent is in by then.
    await report(page, snap({ overlay: true, t: 1 }));
    await expect.poll(() => overlayCmds().length, { message: what }).toBeGreaterThanOrEqual(before + sent.length);
    expect(overlayCmds().slice(before), what).toEqual(sent);
  }

  // Masking matched none of the service's controls: one warning in the visit, once the player
  // holds media. WebKit's video keeps readyState at 2 with minutes buffered: that counts.
  await report(page, snap({ overlay: true, controlsMasked: 0, rs: 2 }));
  await report(page, snap({ overlay: true, controlsMasked: 0, rs: 2, ahead: 0.5 }));
  await report(page, snap({ overlay: true, controlsMasked: -1 }));
  expect(await notices(page)).not.toContain('Os controles da HBO podem aparecer.');
  await report(page, snap({ overlay: true, controlsMasked: 0, rs: 2, ahead: 157 }));
  await expect.poll(() => lastNotice(page)).toBe('Os controles da HBO podem aparecer.');

  // The member shows and hides the service's own controls (subtitles, audio).
  await page.click('#hbo-controls');
  await expect.poll(() => page.locator('#hbo-controls').textContent()).toBe('Esconder controles da HBO');
  await page.click('#hbo-controls');
  await expect.poll(() => page.locator('#hbo-controls').textContent()).toBe('Legendas e áudio');
  await expect
    .poll(() => overlayCmds().filter((a) => a.action === 'controls'))
    .toEqual([
      { action: 'controls', value: 1 },
      { action: 'controls', value: 0 },
    ]);

  // Choosing another title: the overlay goes off over the service's pages.
  await page.click('#change');
  await expect.poll(() => argsOf(shell, 'hbo_open').map((a) => a.url)).toEqual([WATCH, 'https://play.max.com/']);
  const before = overlayCmds().length;
  await report(page, { kind: 'tick', present: true, overlay: true, t: 0, paused: true, rs: 4, dur: 0 }, 'https://play.max.com/');
  await expect.poll(() => overlayCmds().slice(before)).toEqual([{ action: 'overlay', value: 0 }]);
});

it('pauses the streaming title when the member leaves, from a room and from watching alone, before hiding it', async () => {
  const { page, shell, caio } = await inCaiosRoom();
  await choose(caio, { provider: 'hbo', id: WATCH, title: 'A Casa' });
  await expect.poll(() => bodyClasses(page)).toEqual(['hbo-on', 'watching']);
  const leaving = async (): Promise<string[]> => {
    const before = shell.calls.length;
    await page.click('#leave');
    await page.waitForSelector('#home:not([hidden])');
    return shell.calls
      .slice(before)
      .filter((c) => c.cmd === 'hbo_hide' || (c.cmd === 'hbo_cmd' && ['play', 'pause'].includes(c.args.action as string)))
      .map((c) => (c.cmd === 'hbo_cmd' ? (c.args.action as string) : c.cmd));
  };
  expect(await leaving()).toEqual(['pause', 'hbo_hide']);
  await page.click('#start-hbo');
  await expect.poll(() => argsOf(shell, 'hbo_open').length).toBe(2);
  expect(await leaving()).toEqual(['pause', 'hbo_hide']);
});

it('leaves no webview over the home screen when the member leaves while a title still loads', async () => {
  const held: (() => void)[] = [];
  const { page, shell } = await f.open(ANA, (shell) =>
    shell.overrides.set('hbo_open', () => new Promise((resolve) => held.push(() => resolve({ ok: true })))),
  );
  await page.waitForSelector('#home:not([hidden])');
  await page.click('#start-hbo');
  await expect.poll(() => held.length).toBe(1);
  await page.click('#leave');
  await page.waitForSelector('#home:not([hidden])');
  const placing = () => shell.calls.filter((c) => ['hbo_open', 'hbo_show', 'hbo_hide', 'hbo_bounds'].includes(c.cmd)).map((c) => c.cmd);
  expect(placing().at(-1)).toBe('hbo_hide');
  // The open, which shows the webview, answers after the leaving: the page hides it again.
  const before = placing().length;
  held.shift()!();
  await expect.poll(() => placing().slice(before)).toEqual(['hbo_hide']);
});

it('keeps the webview aside until the last of two dialogs open over each other closes', async () => {
  const { page, shell, caio } = await inCaiosRoom();
  await choose(caio, { provider: 'hbo', id: WATCH, title: 'A Casa' });
  await expect.poll(() => bodyClasses(page)).toEqual(['hbo-on', 'watching']);
  await page.click('#report');
  await expect.poll(() => shell.count('hbo_hide')).toBe(1);
  // A second dialog over the first, as a dialog that asks to confirm would open.
  await page.evaluate(() => (document.getElementById('join-dialog') as HTMLDialogElement).showModal());
  await page.keyboard.press('Escape');
  await expect.poll(() => page.evaluate(() => (document.getElementById('join-dialog') as HTMLDialogElement).open)).toBe(false);
  expect(await page.evaluate(() => (document.getElementById('report-dialog') as HTMLDialogElement).open)).toBe(true);
  expect(shell.count('hbo_show')).toBe(0);
  expect(shell.count('hbo_hide')).toBe(1);
  await page.keyboard.press('Escape');
  await expect.poll(() => argsOf(shell, 'hbo_show')).toEqual([{ rect: await screenRect(page) }]);
});
