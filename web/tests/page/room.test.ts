// The room screen in two pages against the real rooms server: create, join, people, chat,
// the host's settings, a member's report, reconnection, removal and a room that is gone.
import type { Page } from 'playwright-core';
import { expect, it } from 'vitest';
import { until } from '../rooms/support/wait';
import { pageFixture } from './support/fixture';
import { fill, leaveAll } from './support/members';
import { joinInPage, lastNotice as toast, shownRoomCode } from './support/page-stage';
import type { TestShell } from './support/test-shell';
import { SILENCE_MS } from '../../ruvo-desktop/ui/room/in-room/visit';
import { NOTICE_MS } from '../../ruvo-desktop/ui/room/shared/notice';

const f = pageFixture();
const ANA = { uid: 'ana', name: 'Ana' };
const BIA = { uid: 'bia', name: 'Bia' };

const people = (page: Page) => page.$$eval('#people li', (rows) => rows.map((r) => [r.textContent, r.className]));
/** The notice on screen now, if any. */
const shownNotice = (page: Page) => page.evaluate(() => document.querySelector('#toast.show')?.textContent ?? null);
const messages = (page: Page) => page.$$eval('#messages li', (rows) => rows.map((r) => r.textContent));

async function createInPage(page: Page, title: string, visibility: 'Pública' | 'Privada'): Promise<string> {
  await page.click('#open-create');
  expect(await page.getAttribute('#create-title', 'placeholder')).toBe('Sala de Ana');
  await page.click(`#create-dialog .seg button:text-is("${visibility}")`);
  await page.fill('#create-title', title);
  await page.keyboard.press('Enter');
  await page.waitForSelector('#room:not([hidden])');
  return await shownRoomCode(page);
}

async function home(user: typeof ANA): Promise<{ page: Page; shell: TestShell }> {
  const opened = await f.open(user);
  await opened.page.waitForSelector('#home:not([hidden])');
  return opened;
}

it('creates, joins by a typed code, shows the people and carries chat both ways', async () => {
  const [ana, bia] = await Promise.all([home(ANA), home(BIA)]);
  const code = await createInPage(ana.page, 'Filme <i>de</i> sábado', 'Privada');
  expect(ana.shell.calls.find((c) => c.cmd === 'create_room')?.args).toEqual({
    mode: 'intimate',
    visibility: 'private',
    title: 'Filme <i>de</i> sábado',
  });
  await expect.poll(() => people(ana.page)).toEqual([['AAna (você) · anfitrião', '']]);
  expect(await ana.page.locator('#room-title').textContent()).toBe('Filme <i>de</i> sábado');
  expect(await ana.page.locator('#room-visibility').textContent()).toBe('Privada');
  expect(await ana.page.isVisible('#settings')).toBe(true);
  expect(await ana.page.isVisible('#report')).toBe(false);

  // Too short a code enters nothing; a lower-case code with a separator enters that room.
  await joinInPage(bia.page, code.slice(0, 3));
  await expect.poll(() => toast(bia.page)).toBe('O código tem 8 caracteres.');
  expect(await bia.page.isVisible('#home')).toBe(true);
  await joinInPage(bia.page, `${code.slice(0, 4).toLowerCase()}-${code.slice(4).toLowerCase()}`);
  await bia.page.waitForSelector('#room:not([hidden])');
  expect(bia.shell.calls.find((c) => c.cmd === 'ticket')?.args).toEqual({ code });
  // Strangers to each other, each row of the other ends with the friend button.
  await expect
    .poll(() => people(bia.page))
    .toEqual([
      ['AAna · anfitrião+ Amigo', ''],
      ['BBia (você)', ''],
    ]);
  await expect
    .poll(() => people(ana.page))
    .toEqual([
      ['AAna (você) · anfitrião', ''],
      ['BBia+ Amigo', ''],
    ]);
  expect(await ana.page.locator('#count').textContent()).toBe('2');
  expect(await bia.page.isVisible('#report')).toBe(true);
  expect(await bia.page.isVisible('#settings')).toBe(false);
  // Faces ask the server for the members' names in one batch.
  expect(bia.shell.calls.some((c) => c.cmd === 'people' && c.args.path === '/v1/users')).toBe(true);

  // A blank message sends nothing and stays; one with blanks around is sent and the field empties.
  await bia.page.fill('#chat-text', '   ');
  await bia.page.press('#chat-text', 'Enter');
  expect(await bia.page.inputValue('#chat-text')).toBe('   ');
  await bia.page.fill('#chat-text', '  oi <b>Ana</b>  ');
  await bia.page.press('#chat-text', 'Enter');
  expect(await bia.page.inputValue('#chat-text')).toBe('');
  await expect.poll(() => messages(ana.page)).toEqual(['Biaoi <b>Ana</b>']);
  await expect.poll(() => messages(bia.page)).toEqual(['vocêoi <b>Ana</b>']);

  // The host renames the room and opens it to the list.
  await ana.page.click('#settings');
  expect(await ana.page.inputValue('#settings-title')).toBe('Filme <i>de</i> sábado');
  expect(await ana.page.locator('#settings-hint').textContent()).toBe('Só com o código ou convite.');
  await ana.page.click('#settings-dialog button[data-svis="public"]');
  expect(await ana.page.locator('#settings-hint').textContent()).toBe('Aparece na lista de salas.');
  await ana.page.fill('#settings-title', '  Sessão da noite ');
  await ana.page.press('#settings-title', 'Enter');
  await expect.poll(() => toast(ana.page)).toBe('Sala atualizada');
  expect(await ana.page.locator('#room-title').textContent()).toBe('Sessão da noite');
  expect(await ana.page.locator('#room-visibility').textContent()).toBe('Pública');

  // A member reports the room; a report closed with Escape sends nothing.
  await bia.page.click('#report');
  await bia.page.fill('#report-reason', 'spam');
  await bia.page.keyboard.press('Escape');
  await bia.page.click('#report');
  expect(await bia.page.inputValue('#report-reason')).toBe('');
  await bia.page.fill('#report-reason', 'conteúdo impróprio');
  await bia.page.click('#report-dialog button[value="ok"]');
  await expect.poll(() => toast(bia.page)).toBe('Denúncia enviada');
  expect(bia.shell.calls.filter((c) => c.cmd === 'report_room').map((c) => c.args)).toEqual([{ code, reason: 'conteúdo impróprio' }]);

  // Leaving goes home and the other page sees one member again.
  await bia.page.click('#leave');
  await bia.page.waitForSelector('#home:not([hidden])');
  await expect.poll(() => ana.page.locator('#count').textContent()).toBe('1');

  // Back into a room, the count starts from herself alone until the server lists the members,
  // not from the room she was in before.
  const release = bia.shell.holdNext('ticket');
  await joinInPage(bia.page, code);
  await bia.page.waitForSelector('#room:not([hidden])');
  expect(await bia.page.locator('#count').textContent()).toBe('1');
  release();
  await expect.poll(() => bia.page.locator('#count').textContent()).toBe('2');
});

it('reconnects with a new ticket after the server went away, and leaves when removed', async () => {
  const [ana, bia] = await Promise.all([home(ANA), home(BIA)]);
  const code = await createInPage(ana.page, 'Volta já', 'Pública');
  await joinInPage(bia.page, code);
  await expect.poll(() => people(ana.page)).toHaveLength(2);

  const tickets = () => ana.shell.count('ticket');
  const before = tickets();
  const rooms = await f.restartRooms();
  ana.shell.base = bia.shell.base = rooms.base;
  await expect.poll(() => toast(ana.page)).toBe('Reconectando…');
  await expect.poll(tickets, { timeout: 20000 }).toBeGreaterThan(before);
  // A message sent while Bia's page is still reconnecting is dropped: send until one arrives.
  await expect
    .poll(
      async () => {
        await bia.page.fill('#chat-text', 'voltei');
        await bia.page.press('#chat-text', 'Enter');
        return messages(ana.page);
      },
      { timeout: 30000, interval: 2000 },
    )
    .toContain('Biavoltei');
  // After the restart the list is in the order the two came back in, whichever was first.
  expect(await people(ana.page)).toEqual(
    expect.arrayContaining([
      ['AAna (você) · anfitrião', ''],
      ['BBia+ Amigo', ''],
    ]),
  );
  expect(await people(ana.page)).toHaveLength(2);

  // Deleting Bia's account closes her socket with the removal code: home, no reconnection.
  const deleted = await fetch(`${rooms.base}/v1/me/delete`, {
    method: 'POST',
    headers: { Authorization: 'Bearer dev:bia:Bia' },
    body: '{}',
  });
  expect(deleted.status).toBe(200);
  await bia.page.waitForSelector('#home:not([hidden])');
  expect(await toast(bia.page)).toBe('Você foi removido desta sala.');
  const biaTickets = bia.shell.count('ticket');
  await bia.page.waitForTimeout(1500);
  expect(bia.shell.count('ticket')).toBe(biaTickets);
});

it('says at once that the rooms server went away and lists only herself until it is back, also when it stops answering', async () => {
  const [ana, bia] = await Promise.all([home(ANA), home(BIA)]);
  const code = await createInPage(ana.page, 'Caiu', 'Privada');
  await joinInPage(bia.page, code);
  await expect.poll(() => people(ana.page)).toHaveLength(2);
  const alone = [['AAna (você) · anfitrião', '']];

  // A crash closes the sockets: the page says so well before its silence limit.
  f.rooms().signal('SIGKILL');
  await expect.poll(() => toast(ana.page)).toBe('Reconectando…');
  expect(await people(ana.page)).toEqual(alone);
  expect(await ana.page.locator('#count').textContent()).toBe('1');
  // The notice stays while no server answers, past an ordinary notice's time and the retries.
  await ana.page.waitForTimeout(NOTICE_MS * 3);
  expect(await shownNotice(ana.page)).toBe('Reconectando…');

  const rooms = await f.restartRooms();
  ana.shell.base = bia.shell.base = rooms.base;
  await expect.poll(() => people(ana.page), { timeout: 30000 }).toHaveLength(2);
  expect(await shownNotice(ana.page)).toBeNull();

  // A server that stops answering closes nothing: the silence says it is gone.
  rooms.signal('SIGSTOP');
  try {
    await expect.poll(() => people(ana.page), { timeout: SILENCE_MS + 20000 }).toEqual(alone);
    await expect.poll(() => people(bia.page), { timeout: SILENCE_MS + 20000 }).toEqual([['BBia (você)', '']]);
  } finally {
    // The next tests get a server that answers.
    rooms.signal('SIGKILL');
    await f.restartRooms();
  }
});

it('goes home with a clear word for a room that is gone, and to the entry screen for a refused session', async () => {
  const { page, shell } = await home(ANA);
  await joinInPage(page, 'ZZZZ2222');
  await page.waitForSelector('#home:not([hidden])');
  await expect.poll(() => toast(page)).toBe('Não encontramos essa sala. Confira o código.');

  shell.overrides.set('ticket', () => ({ ok: false, error: 'refresh-failed' }));
  await joinInPage(page, 'ZZZZ3333');
  await expect.poll(() => toast(page)).toBe('Não foi possível renovar sua sessão. Entre de novo.');
  expect(await page.isVisible('#home')).toBe(true);
});

it('says in the chat who moved the scene, beside what the members write', async () => {
  const { page } = await home(ANA);
  const code = await createInPage(page, 'Quem mexeu', 'Privada');
  const [caio] = await fill(f.rooms().base, code, ['caio']);
  try {
    await expect.poll(() => people(page)).toHaveLength(2);
    await until('the clock', () => caio!.client.clock.ready);
    caio!.client.seek(42);
    await expect.poll(() => messages(page)).toEqual(['caio mudou a cena']);
    caio!.client.chat('oi');
    await expect.poll(() => messages(page)).toEqual(['caio mudou a cena', 'caiooi']);
  } finally {
    await leaveAll([caio!]);
  }
  await expect.poll(() => page.locator('#count').textContent()).toBe('1');
});

// The rooms server drops a member's frames beyond its rate and throws out one who goes on.
it('takes chat from a script that submits a hundred messages at once only as fast as the room takes it, staying in the room', async () => {
  const { page, shell } = await home(ANA);
  await createInPage(page, 'Conversa rápida', 'Privada');
  await expect.poll(() => people(page)).toHaveLength(1);
  // Every submit that emptied the field was a message handed on.
  const { accepted, seconds } = await page.evaluate(() => {
    const text = document.getElementById('chat-text') as HTMLInputElement;
    const form = document.getElementById('chat-form') as HTMLFormElement;
    const sent: string[] = [];
    const from = performance.now();
    for (let i = 0; i < 100; i++) {
      text.value = `m${i}`;
      form.requestSubmit();
      if (text.value === '') sent.push(`m${i}`);
    }
    return { accepted: sent, seconds: (performance.now() - from) / 1000 };
  });
  // Five at once, then one a second however long a loaded machine took over the hundred.
  expect(accepted.slice(0, 5)).toEqual(['m0', 'm1', 'm2', 'm3', 'm4']);
  expect(accepted.length).toBeLessThanOrEqual(5 + Math.ceil(seconds));
  await expect.poll(() => toast(page)).toBe('Muitas mensagens; espere um pouco.');
  // A refused text waits in the field and goes once the room takes messages again.
  await page.fill('#chat-text', 'fim');
  await expect
    .poll(async () => {
      await page.press('#chat-text', 'Enter');
      return page.inputValue('#chat-text');
    })
    .toBe('');
  await expect.poll(() => messages(page)).toEqual([...accepted, 'fim'].map((m) => `você${m}`));
  expect(await page.evaluate(() => window.__notices.includes('Reconectando…'))).toBe(false);
  expect(shell.calls.filter((c) => c.cmd === 'ticket')).toHaveLength(1);
});
