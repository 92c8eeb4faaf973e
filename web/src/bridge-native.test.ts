import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { PageShell, RuvoBridge, ShellEvent } from './bridge-native';

// A recording stand-in for the shell's page object: what the bridge hands it is exactly what
// the shell writes as JSON onto the command channel.
function recordingShell(reply: (cmd: string) => Promise<unknown> = () => Promise.resolve('answer')) {
  const calls: { cmd: string; json: string | undefined }[] = [];
  const handlers = new Map<string, (e: ShellEvent<unknown>) => void>();
  const shell: PageShell = {
    invoke(cmd, args) {
      calls.push({ cmd, json: args === undefined ? undefined : JSON.stringify(args) });
      return reply(cmd);
    },
    listen(event, handler) {
      handlers.set(event, handler as (e: ShellEvent<unknown>) => void);
      return Promise.resolve(() => handlers.delete(event));
    },
  };
  return { shell, calls, handlers };
}

async function loadBridge(shell: PageShell | undefined): Promise<RuvoBridge> {
  vi.resetModules();
  const win: Record<string, unknown> = { __RUVO_SHELL__: shell };
  vi.stubGlobal('window', win);
  await import('./bridge-native');
  return win.ruvo as RuvoBridge;
}

afterEach(() => vi.unstubAllGlobals());

describe('window.ruvo', () => {
  let rec: ReturnType<typeof recordingShell>;
  let ruvo: RuvoBridge;
  beforeEach(async () => {
    rec = recordingShell();
    ruvo = await loadBridge(rec.shell);
  });

  it('builds nothing on the channel until a member is called', () => {
    expect(rec.calls).toEqual([]);
  });

  const cases: [string, (r: RuvoBridge) => unknown, string, string | undefined][] = [
    ['config', (r) => r.config(), 'ruvo_config', undefined],
    ['whoami', (r) => r.whoami(), 'whoami', undefined],
    ['signIn', (r) => r.signIn(), 'sign_in', undefined],
    ['signOut', (r) => r.signOut(), 'sign_out', undefined],
    ['deleteAccount', (r) => r.deleteAccount(), 'delete_account', undefined],
    ['takeJoin', (r) => r.takeJoin(), 'take_join', undefined],
    ['pickImage', (r) => r.pickImage(), 'pick_profile_image', undefined],
    [
      'createRoom unchanged',
      (r) => r.createRoom('group', 'public', ' A '),
      'create_room',
      '{"mode":"group","visibility":"public","title":" A "}',
    ],
    ['createRoom without optionals', (r) => r.createRoom('group'), 'create_room', '{"mode":"group"}'],
    ['publicRooms without a search', (r) => r.publicRooms(), 'public_rooms', '{}'],
    ['publicRooms with empty text', (r) => r.publicRooms(''), 'public_rooms', '{"q":""}'],
    ['report', (r) => r.report('K7MP2XQ9', 'spam'), 'report_room', '{"code":"K7MP2XQ9","reason":"spam"}'],
    ['ticket keeps a wrong kind', (r) => r.ticket(12345678), 'ticket', '{"code":12345678}'],
    ['people without body', (r) => r.people('/v1/me'), 'people', '{"path":"/v1/me","body":null}'],
    ['people with null body', (r) => r.people('/v1/me', null), 'people', '{"path":"/v1/me","body":null}'],
    ['people with empty object', (r) => r.people('/v1/me', {}), 'people', '{"path":"/v1/me","body":{}}'],
    ['people with false body', (r) => r.people('/v1/me', false), 'people', '{"path":"/v1/me","body":false}'],
    ['inviteLink', (r) => r.inviteLink('k7mp2xq9'), 'invite_link', '{"code":"k7mp2xq9"}'],
    ['uploadImage', (r) => r.uploadImage('avatar'), 'upload_profile_image', '{"kind":"avatar"}'],
    [
      'roomSettings with empty patch',
      (r) => r.roomSettings('K7MP2XQ9', {}),
      'room_settings',
      '{"code":"K7MP2XQ9","title":null,"visibility":null}',
    ],
    [
      'roomSettings with empty title',
      (r) => r.roomSettings('K7MP2XQ9', { title: '' }),
      'room_settings',
      '{"code":"K7MP2XQ9","title":"","visibility":null}',
    ],
    [
      'roomSettings with both',
      (r) => r.roomSettings('K7MP2XQ9', { title: 'T', visibility: 'public' }),
      'room_settings',
      '{"code":"K7MP2XQ9","title":"T","visibility":"public"}',
    ],
    ['hbo.open', (r) => r.hbo.open('https://play.max.com/', [1, 2, 3, 4]), 'hbo_open', '{"url":"https://play.max.com/","rect":[1,2,3,4]}'],
    ['hbo.cmd action alone', (r) => r.hbo.cmd('play'), 'hbo_cmd', '{"action":"play","value":null}'],
    ['hbo.cmd with 0', (r) => r.hbo.cmd('seek', 0), 'hbo_cmd', '{"action":"seek","value":0}'],
    [
      'hbo.bounds',
      (r) => r.hbo.bounds({ x: 0, y: 0, width: 10, height: 10 }),
      'hbo_bounds',
      '{"rect":{"x":0,"y":0,"width":10,"height":10}}',
    ],
    ['hbo.show', (r) => r.hbo.show([0, 0, 1, 1]), 'hbo_show', '{"rect":[0,0,1,1]}'],
    ['hbo.hide', (r) => r.hbo.hide(), 'hbo_hide', undefined],
    ['setFullscreen', (r) => r.setFullscreen(true), 'set_fullscreen', '{"on":true}'],
    ['openSite', (r) => r.openSite('apoiar'), 'open_site', '{"page":"apoiar"}'],
  ];
  it.each(cases)('%s sends its command with its arguments', (_name, call, cmd, json) => {
    call(ruvo);
    expect(rec.calls).toEqual([{ cmd, json }]);
  });

  it('returns the pending call to the caller, failures included', async () => {
    const failing = recordingShell(() => Promise.reject('Command ruvo_config not allowed by ACL'));
    const r = await loadBridge(failing.shell);
    await expect(ruvo.config()).resolves.toBe('answer');
    await expect(r.config()).rejects.toBe('Command ruvo_config not allowed by ACL');
  });

  it('sends and forgets: returns nothing and leaves a refusal unobserved', async () => {
    const failing = recordingShell(() => Promise.reject('invalid args'));
    const r = await loadBridge(failing.shell);
    const unhandled = vi.fn();
    process.on('unhandledRejection', unhandled);
    const results = [r.setFullscreen('yes'), r.openSite('x'), r.hbo.bounds(null), r.hbo.hide(), r.hbo.show(null), r.hbo.cmd('x')];
    await new Promise((resolve) => setTimeout(resolve, 10));
    process.off('unhandledRejection', unhandled);
    expect(results).toEqual([undefined, undefined, undefined, undefined, undefined, undefined]);
    expect(unhandled).not.toHaveBeenCalled();
  });

  it('keeps the invoke it found at start and looks listen up at each subscription', async () => {
    const first = rec.shell.invoke;
    rec.shell.invoke = () => Promise.resolve('replaced');
    await expect(ruvo.config()).resolves.toBe('answer');
    expect(first).not.toBe(rec.shell.invoke);

    const late = vi.fn(() => Promise.resolve(() => undefined));
    rec.shell.listen = late;
    ruvo.onJoin(() => undefined);
    expect(late).toHaveBeenCalledWith('ruvo-join', expect.any(Function));
  });

  it('hands event callbacks the payload alone', async () => {
    const joins: unknown[] = [];
    const states: unknown[] = [];
    ruvo.onJoin((code) => joins.push(code));
    ruvo.hbo.onState((s) => states.push(s));
    rec.handlers.get('ruvo-join')?.({ payload: 'K7MP2XQ9' });
    rec.handlers.get('hbo-state')?.({ payload: { state: { t: 1 }, url: 'https://play.max.com/' } });
    expect(joins).toEqual(['K7MP2XQ9']);
    expect(states).toEqual([{ state: { t: 1 }, url: 'https://play.max.com/' }]);
  });

  it('does not start without the shell page object', async () => {
    await expect(loadBridge(undefined)).rejects.toThrow(TypeError);
  });
});
