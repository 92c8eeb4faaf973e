// Real sync clients against the real rooms server over real WebSockets: what one member does
// reaches every member, and every member's player ends up where the room says.
import { describe, expect, it } from 'vitest';
import type { ContentRef, Participant, PlaybackState } from '@ruvo/protocol';
import { DEFAULT_PARAMS, SEEK_ONLY_PARAMS } from '@ruvo/sync-core';
import { createRoom, devAuth, Member, pageClock } from './support/member';
import { useRoomsServer } from './support/rooms-fixture';
import { SimVideo } from './support/sim-video';
import { StreamingPage } from './support/streaming-page';
import { holds, until } from './support/wait';

/** How close a rate-capable player must stay while the room moves: its dead zone and a little. */
const CLOSE_SEC = 0.15;
/** The same for the streaming service's player, kept in step by seeks alone. */
const CLOSE_REMOTE_SEC = 0.5;
/** A held player is sought back when it is further off than this. */
const HOLD_SEC = 0.25;

const TITLE: ContentRef = { provider: 'hbo', id: 'https://play.max.com/video/watch/abc', title: 'Um filme', durationSec: 3600 };

const rooms = useRoomsServer();
const { members, pages } = rooms;

function videoMember(code: string, uid: string): Member {
  const clock = pageClock();
  const m = new Member(rooms.base, code, uid, new SimVideo(clock), DEFAULT_PARAMS, clock);
  members.push(m);
  return m;
}

function streamingMember(code: string, uid: string): [Member, StreamingPage] {
  const clock = pageClock();
  const page = new StreamingPage(clock);
  pages.push(page);
  const m = new Member(rooms.base, code, uid, page.player, SEEK_ONLY_PARAMS, clock);
  members.push(m);
  return [m, page];
}

async function synced(...ms: Member[]): Promise<void> {
  await until('every clock estimate to be ready', () => ms.every((m) => m.client.clock.ready));
}

/** Connects the members one after the other, then waits for their clocks. */
async function connected(...ms: Member[]): Promise<void> {
  for (const m of ms) await m.connect();
  await synced(...ms);
}

/** Waits until every member's player has stayed where the room expects it for a second. */
async function converged(ms: Member[], close: (m: Member) => number = () => CLOSE_SEC): Promise<void> {
  await holds(
    'every player to follow the room',
    () =>
      ms.every((m) => {
        const gap = m.gap();
        const p = m.client.state;
        if (gap === undefined || !p) return false;
        const holding = p.paused || p.waitingFor.length > 0;
        const playing = m.player.isPlaying?.() ?? !holding;
        return playing === !holding && Math.abs(gap) <= (holding ? HOLD_SEC : close(m));
      }),
    1000,
  );
}

function ids(participants: unknown): string[] {
  return (participants as Participant[]).map((p) => p.clientId);
}

describe('entering a room', () => {
  it('answers every hello with a welcome holding the state, the member rights and the member list', async () => {
    const code = await createRoom(rooms.base, 'ana', 'group');
    const ana = videoMember(code, 'ana');
    const bia = videoMember(code, 'bia');

    const welcomeAna = await ana.connect();
    const hello = ana.sent[0]!;
    expect(hello.t).toBe('hello');
    expect(hello.d).toEqual({ protocol: 1, clientId: ana.clientId, caps: ana.player.caps });
    expect(welcomeAna.d.seq).toBeGreaterThan(0);
    expect(welcomeAna.d.playback).toMatchObject({ paused: true, rate: 1, anchorMediaTime: 0, waitingFor: [], content: null });
    expect(welcomeAna.d.you).toEqual({ permissions: ['content'], role: 'host' });
    expect(welcomeAna.d.participants).toEqual([{ clientId: ana.clientId, uid: 'dev-ana', name: 'ana', role: 'host', buffering: false }]);

    const mark = ana.mark;
    const welcomeBia = await bia.connect();
    expect(welcomeBia.d.you).toMatchObject({ role: 'member' });
    expect((welcomeBia.d.you as { permissions: string[] }).permissions).not.toContain('content');
    expect(ids(welcomeBia.d.participants)).toEqual([ana.clientId, bia.clientId]);
    const presence = await ana.next('presence', (d) => ids(d.participants).length === 2, mark);
    expect(ids(presence.d.participants)).toEqual([ana.clientId, bia.clientId]);
    expect(presence.d.seq).toBeGreaterThan(welcomeAna.d.seq as number);
  });

  it('estimates one server clock for every member from the pongs', async () => {
    const code = await createRoom(rooms.base, 'caio', 'intimate');
    const caio = videoMember(code, 'caio');
    const duda = videoMember(code, 'duda');
    await Promise.all([caio.connect(), duda.connect()]);
    await synced(caio, duda);

    for (const m of [caio, duda]) {
      expect(m.sent.filter((f) => f.t === 'clock.ping').length).toBeGreaterThanOrEqual(3);
      expect(m.client.clock.minRtt).toBeLessThan(50);
    }
    // Two pages with clocks of different origins agree on the server's present instant.
    expect(Math.abs(caio.client.serverNow() - duda.client.serverNow())).toBeLessThan(10);

    // A state made by an intent is anchored on that clock, between sending and receiving it.
    const before = caio.client.serverNow();
    const mark = caio.mark;
    caio.client.seek(42);
    const p = await caio.nextState((s) => s.anchorMediaTime === 42, mark);
    const after = caio.client.serverNow();
    expect(p.anchorServerTime).toBeGreaterThanOrEqual(before - 10);
    expect(p.anchorServerTime).toBeLessThanOrEqual(after + 10);
  });
});

describe('playback', () => {
  it('brings every player to the room position through content, play, seek and pause', async () => {
    const code = await createRoom(rooms.base, 'eva', 'intimate');
    const eva = videoMember(code, 'eva');
    const fabio = videoMember(code, 'fabio');
    const [gil] = streamingMember(code, 'gil');
    const all = [eva, fabio, gil];
    await connected(...all);
    const close = (m: Member): number => (m === gil ? CLOSE_REMOTE_SEC : CLOSE_SEC);

    const steps: { who: Member; act: () => void; kind: string; expect: (p: PlaybackState) => boolean }[] = [
      { who: eva, act: () => eva.client.content(TITLE), kind: 'intent.content', expect: (p) => p.content?.id === TITLE.id && p.paused },
      { who: fabio, act: () => fabio.client.play(), kind: 'intent.play', expect: (p) => !p.paused },
      { who: gil, act: () => gil.client.seek(120), kind: 'intent.seek', expect: (p) => !p.paused && p.anchorMediaTime === 120 },
      { who: eva, act: () => eva.client.pause(), kind: 'intent.pause', expect: (p) => p.paused && p.anchorMediaTime > 120 },
      {
        who: gil,
        act: () => gil.client.content(TITLE, { at: 30, play: true }),
        kind: 'intent.content',
        expect: (p) => !p.paused && p.anchorMediaTime === 30,
      },
    ];
    let version = eva.client.state!.version;
    for (const step of steps) {
      const marks = all.map((m) => m.mark);
      step.act();
      const states = await Promise.all(
        all.map((m, i) => m.next('state', (d) => (d.cause as { kind?: string })?.kind === step.kind, marks[i])),
      );
      for (const s of states) {
        const p = s.d.playback as PlaybackState;
        expect(step.expect(p), `${step.kind}: ${JSON.stringify(p)}`).toBe(true);
        expect(s.d.cause).toEqual({ by: step.who.clientId, kind: step.kind });
        expect(p).toEqual(states[0]!.d.playback);
        expect(p.version).toBeGreaterThan(version);
      }
      version = (states[0]!.d.playback as PlaybackState).version;
      await converged(all, close);
    }
    const seen = eva.frames.filter((f) => f.t !== 'clock.pong' && f.d.seq !== undefined).map((f) => f.d.seq as number);
    expect(seen).toEqual([...seen].sort((a, b) => a - b));
    expect(new Set(seen).size).toBe(seen.length);
  });

  it('shows every member the same order of changes when members act at once', async () => {
    const code = await createRoom(rooms.base, 'sara', 'intimate');
    const all = ['sara', 'tito', 'uma'].map((uid) => videoMember(code, uid));
    await connected(...all);
    all[0]!.client.content(TITLE, { at: 0, play: true });
    await Promise.all(all.map((m) => m.nextState((p) => !p.paused)));
    const version = all[0]!.client.state!.version;
    const marks = all.map((m) => m.mark);

    // Three intents on the same base version, before any of them comes back.
    all[0]!.client.seek(100);
    all[1]!.client.seek(200);
    all[2]!.client.pause();
    const versions = await Promise.all(
      all.map(async (m, i) => {
        await until('three changes', () => m.frames.slice(marks[i]).filter((f) => f.t === 'state').length >= 3);
        return m.frames
          .slice(marks[i])
          .filter((f) => f.t === 'state')
          .map((f) => (f.d.playback as PlaybackState).version);
      }),
    );
    for (const v of versions) expect(v).toEqual([version + 1, version + 2, version + 3]);
    for (const m of all) expect(m.client.state).toEqual(all[0]!.client.state);
    await converged(all);
  });

  it('holds the room while a member stalls and lets it go when the member is ready', async () => {
    const code = await createRoom(rooms.base, 'hugo', 'intimate');
    const hugo = videoMember(code, 'hugo');
    const iris = videoMember(code, 'iris');
    const both = [hugo, iris];
    await connected(...both);
    hugo.client.content(TITLE, { at: 10, play: true });
    await iris.nextState((p) => !p.paused);
    await converged(both);

    const marks = both.map((m) => m.mark);
    (iris.player as SimVideo).stall();
    const held = await Promise.all(both.map((m, i) => m.nextState((p) => p.waitingFor.includes(iris.clientId), marks[i])));
    for (const p of held) expect(p).toMatchObject({ paused: false, waitingFor: [iris.clientId] });
    const shown = await hugo.next(
      'presence',
      (d) => (d.participants as Participant[]).some((p) => p.clientId === iris.clientId && p.buffering),
      marks[0],
    );
    expect(shown).toBeDefined();
    // The other member's player stops where the room holds and stays there.
    await holds(
      'the waiting member to stand at the hold',
      () => !(hugo.player as SimVideo).isPlaying() && Math.abs(hugo.gap()!) <= HOLD_SEC,
      500,
    );

    const released = both.map((m) => m.mark);
    (iris.player as SimVideo).recover();
    const moving = await Promise.all(both.map((m, i) => m.nextState((p) => p.waitingFor.length === 0, released[i])));
    for (const p of moving) {
      expect(p.paused).toBe(false);
      expect(p.anchorMediaTime).toBeCloseTo(held[0]!.anchorMediaTime, 1);
    }
    await hugo.next('presence', (d) => (d.participants as Participant[]).every((p) => !p.buffering), released[0]);
    await converged(both);
  });
});

describe("the streaming service's player", () => {
  const SEEK_TO = 200;
  // The sync client pauses the stalled player as soon as the room waits for it: its stall must
  // last until it can play, not end on the first paused snapshot and start again on the next play.
  // The room waits only for a stall that outlasts the server's grace, not for a seek landing;
  // the seek that brings the player back after a hold is such a short stall of its own.
  it.each([
    {
      name: 'holds the room once while its media stops for two seconds',
      act: async (page: StreamingPage) => {
        page.video.stall();
        await new Promise((resolve) => setTimeout(resolve, 2000));
        page.video.recover();
      },
      holds: 1,
    },
    {
      name: 'does not hold the room while it lands a seek',
      act: async (_page: StreamingPage, m: Member) => m.client.seek(SEEK_TO),
      holds: 0,
    },
  ])('$name', async ({ act, holds: wantHolds }) => {
    const code = await createRoom(rooms.base, 'pia', 'intimate');
    const pia = videoMember(code, 'pia');
    const [rui, page] = streamingMember(code, 'rui');
    const both = [pia, rui];
    await connected(...both);
    pia.client.content(TITLE, { at: 10, play: true });
    await rui.nextState((p) => !p.paused);
    await converged(both, (m) => (m === rui ? CLOSE_REMOTE_SEC : CLOSE_SEC));

    const sent = rui.sent.length;
    const marks = both.map((m) => m.mark);
    await act(page, rui);
    await converged(both, (m) => (m === rui ? CLOSE_REMOTE_SEC : CLOSE_SEC));
    expect(pia.client.state!.paused).toBe(false);

    const states = pia.frames
      .slice(marks[0])
      .filter((f) => f.t === 'state')
      .map((f) => f.d.playback as PlaybackState);
    expect(states.filter((p) => p.waitingFor.includes(rui.clientId))).toHaveLength(wantHolds);
    expect(states.length).toBeLessThanOrEqual(1 + 2 * wantHolds);
    expect(rui.sent.slice(sent).filter((f) => f.t === 'report.buffer').length).toBeLessThanOrEqual(4);
    expect(rui.frames.slice(marks[1]).filter((f) => f.t === 'error')).toEqual([]);
  });
});

describe('chat', () => {
  it.each([
    { name: 'a message, trimmed', text: '  olá, pessoal  ', arrives: 'olá, pessoal' },
    { name: 'a long message, cut to 500 units', text: 'a'.repeat(600), arrives: 'a'.repeat(500) },
    { name: 'accents and emoji inside the limit', text: 'ção 🎬 '.repeat(60).trim(), arrives: 'ção 🎬 '.repeat(60).trim() },
    { name: 'a long message whose cut falls inside an emoji', text: 'a'.repeat(499) + '🎬 fim', arrives: 'a'.repeat(499) },
  ])('brings $name to every member, the sender included', async ({ text, arrives }) => {
    const code = await createRoom(rooms.base, 'jon', 'intimate');
    const jon = videoMember(code, 'jon');
    const kai = videoMember(code, 'kai');
    for (const m of [jon, kai]) await m.connect();
    const marks = [jon.mark, kai.mark];
    jon.client.chat(text);
    for (const [i, m] of [jon, kai].entries()) {
      const chat = await m.next('chat', () => true, marks[i]);
      expect(chat.d).toMatchObject({ from: jon.clientId, text: arrives });
    }
  });
});

describe('choosing the content', () => {
  it.each([
    { mode: 'group' as const, chooser: 'guest', allowed: false },
    { mode: 'group' as const, chooser: 'host', allowed: true },
    { mode: 'intimate' as const, chooser: 'guest', allowed: true },
  ])('in a $mode room the $chooser may choose: $allowed', async ({ mode, chooser, allowed }) => {
    const code = await createRoom(rooms.base, 'lia', mode);
    const host = videoMember(code, 'lia');
    const guest = videoMember(code, 'mel');
    for (const m of [host, guest]) await m.connect();
    const who = chooser === 'host' ? host : guest;
    const version = host.client.state!.version;
    const marks = [host.mark, guest.mark];

    who.client.content(TITLE);
    if (allowed) {
      for (const [i, m] of [host, guest].entries()) expect((await m.nextState((p) => p.content !== null, marks[i])).content).toEqual(TITLE);
      return;
    }
    const denied = await who.next('denied', () => true, marks[1]);
    expect(denied.d).toEqual({ reason: 'permission' });
    // Nothing changed: the host's next change is the very next version.
    host.client.content(TITLE);
    const p = await host.nextState((s) => s.content !== null, marks[0]);
    expect(p.version).toBe(version + 1);
    expect(host.frames.slice(marks[0]).filter((f) => f.t === 'state')).toHaveLength(1);
  });
});

describe('reconnecting', () => {
  it('greets again with the last sequence number and gets the whole present state', async () => {
    const code = await createRoom(rooms.base, 'nina', 'intimate');
    const nina = videoMember(code, 'nina');
    const otto = videoMember(code, 'otto');
    const both = [nina, otto];
    await connected(...both);
    nina.client.content(TITLE, { at: 5, play: true });
    await otto.nextState((p) => !p.paused);

    const left = nina.mark;
    await otto.disconnect();
    await nina.next('presence', (d) => ids(d.participants).join() === nina.clientId, left);
    const lastSeq = otto.client.seq;
    expect(lastSeq).toBeGreaterThan(0);
    const mark = nina.mark;
    nina.client.seek(200);
    nina.client.chat('você perdeu isto');
    const missed = await nina.nextState((p) => p.anchorMediaTime === 200, mark);

    const sentBefore = otto.sent.length;
    const welcome = await otto.connect();
    expect(otto.sent[sentBefore]).toMatchObject({ t: 'hello', d: { clientId: otto.clientId, lastSeq } });
    expect(welcome.d.playback).toEqual(missed);
    expect(ids(welcome.d.participants)).toEqual([nina.clientId, otto.clientId]);
    expect(otto.client.state).toEqual(missed);
    await converged(both);

    // The connection's new numbering is followed: the next change is applied, not taken as stale.
    const marks = both.map((m) => m.mark);
    nina.client.pause();
    for (const [i, m] of both.entries()) await m.nextState((p) => p.paused, marks[i]);
    expect(otto.client.state!.paused).toBe(true);
    await converged(both);
  });
});

describe('coming back before the old socket closed', () => {
  it("lets the new socket take the member's place and closes the old one without removing the member", async () => {
    const code = await createRoom(rooms.base, 'yara', 'intimate');
    const yara = videoMember(code, 'yara');
    const zeca = videoMember(code, 'zeca');
    await connected(yara, zeca);
    const mark = yara.mark;

    // The page gave up on its socket, which the server still holds open, and opens a new one.
    const welcome = await zeca.connect();
    expect(ids(welcome.d.participants)).toEqual([yara.clientId, zeca.clientId]);
    await until('the old socket to close', () => zeca.closes.length === 1);
    // Not 4003: that would tell the page it was removed, and it would leave the room.
    expect(zeca.closes[0]).not.toBe(4003);

    // Still one member, still following the room on the new socket.
    yara.client.content(TITLE, { at: 3, play: true });
    await zeca.nextState((p) => !p.paused);
    expect(yara.frames.slice(mark).filter((f) => f.t === 'presence')).toEqual([]);
    await converged([yara, zeca]);
  });
});

describe('removal', () => {
  it.each([
    { name: 'a guest', deleting: 'guest', removed: ['guest'] },
    { name: 'the host, whose room goes with it', deleting: 'host', removed: ['host', 'guest'] },
  ])('closes the sockets of $name whose account is deleted with 4003', async ({ deleting, removed }) => {
    const code = await createRoom(rooms.base, 'vera', 'group');
    const people = { host: videoMember(code, 'vera'), guest: videoMember(code, 'wil') };
    for (const m of Object.values(people)) await m.connect();
    const mark = people.host.mark;

    const who = people[deleting as keyof typeof people];
    const res = await fetch(`${rooms.base}/v1/me/delete`, { method: 'POST', headers: devAuth(who.uid, who.uid), body: '{}' });
    expect(res.status).toBe(200);

    for (const [role, m] of Object.entries(people)) {
      if (removed.includes(role)) await until(`${role} to be removed`, () => m.closes.at(-1) === 4003);
    }
    if (!removed.includes('host')) {
      await people.host.next('presence', (d) => ids(d.participants).join() === people.host.clientId, mark);
      expect(people.host.closes).toEqual([]);
    }
  });
});
