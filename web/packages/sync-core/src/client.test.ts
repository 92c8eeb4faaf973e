import { describe, expect, it } from 'vitest';
import type { BufferHooks, Player, PlayerCaps } from './player';
import type { PlaybackState } from '@ruvo/protocol';
import { DEFAULT_TIMING, SyncClient } from './client';
import { DEFAULT_PARAMS, type ReconcileParams, SEEK_ONLY_PARAMS, SLOW_SEEK_PARAMS, SOLO_PARAMS } from './reconcile';
import { VirtualTime } from './virtual-time';

const ME = 'a1b2c3d4e5f6';

/** A player whose position moves only when a test sets it or seeks it. */
class FakePlayer implements Player {
  caps: PlayerCaps = { rate: true, seekLatencyMs: 0, positionAccuracyMs: 20, bufferEvents: true };
  pos = 0;
  playing = false;
  active = true;
  buffering = false;
  /** The player plays on whatever it is told. */
  refuse = false;
  ended = false;
  calls: string[] = [];
  constructor(caps: Partial<PlayerCaps> = {}) {
    this.caps = { ...this.caps, ...caps };
  }
  now(): number {
    return this.pos;
  }
  play(): void {
    this.calls.push('play');
    this.playing = true;
  }
  pause(): void {
    this.calls.push('pause');
    this.playing = false;
  }
  seek(sec: number): void {
    this.calls.push(`seek ${+sec.toFixed(6)}`);
    this.pos = sec;
  }
  setRate(rate: number): void {
    this.calls.push(`rate ${+rate.toFixed(6)}`);
  }
  isActive(): boolean {
    return this.active;
  }
  /** Playing, or at the end of the media, as the real players say. */
  isPlaying(): boolean {
    return this.playing || this.ended;
  }
  isBuffering(): boolean {
    return this.buffering;
  }
  hasEnded(): boolean {
    return this.ended;
  }
  attach(_hooks: BufferHooks): void {}
  /** Calls since the last look, then forgets them. */
  take(): string[] {
    const c = this.calls;
    this.calls = [];
    return c;
  }
}

interface Sent {
  v: number;
  t: string;
  id: string;
  d: Record<string, unknown>;
}

function setup(opts: { player?: FakePlayer; params?: Readonly<ReconcileParams> } = {}) {
  const vt = new VirtualTime(1000);
  const sent: Sent[] = [];
  const player = opts.player ?? new FakePlayer();
  const client = new SyncClient(
    {
      clientId: ME,
      clock: () => vt.now(),
      send: (raw) => sent.push(JSON.parse(raw) as Sent),
      schedule: (fn, ms) => vt.schedule(fn, ms),
    },
    player,
    opts.params ?? DEFAULT_PARAMS,
  );
  const passed: string[] = [];
  client.onMessage = (f) => passed.push(f.t);
  /** Feeds three instant pongs showing the server clock `offset` ms ahead: the clock is ready. */
  const syncClock = (offset = 0): void => {
    for (let i = 0; i < 3; i++) {
      const now = vt.now();
      client.receive(frame('clock.pong', { c0: now, s1: now + offset, s2: now + offset }));
    }
  };
  const types = (): string[] => sent.map((s) => s.t);
  return { vt, sent, player, client, passed, syncClock, types };
}

function frame(t: string, d: unknown): string {
  return JSON.stringify({ v: 1, t, d });
}

function pb(over: Partial<PlaybackState> = {}): PlaybackState {
  return {
    paused: false,
    rate: 1,
    anchorMediaTime: 100,
    anchorServerTime: 1000,
    waitingFor: [],
    version: 1,
    content: null,
    ...over,
  };
}

const state = (seq: number, p: Partial<PlaybackState> = {}) => frame('state', { seq, playback: pb(p) });
const welcome = (seq: number, p: Partial<PlaybackState> = {}) =>
  frame('welcome', { seq, playback: pb(p), you: { permissions: [], role: 'member' }, participants: [] });

describe('frames', () => {
  it('numbers every frame from 1 across types, v first', () => {
    const { client, sent, vt } = setup();
    client.connected();
    vt.advance(0);
    client.chat('oi');
    client.play();
    expect(sent.map((s) => [s.t, s.id])).toEqual([
      ['hello', `${ME}:1`],
      ['clock.ping', `${ME}:2`],
      ['chat.send', `${ME}:3`],
      ['intent.play', `${ME}:4`],
    ]);
  });

  it('greets without lastSeq at first, and with the last seq and current caps after a reconnection', () => {
    const raw: string[] = [];
    const vt = new VirtualTime();
    const client = new SyncClient(
      { clientId: ME, clock: () => vt.now(), send: (r) => raw.push(r), schedule: (fn, ms) => vt.schedule(fn, ms) },
      new FakePlayer(),
      DEFAULT_PARAMS,
    );
    client.connected();
    expect(raw[0]).toBe(
      `{"v":1,"t":"hello","id":"${ME}:1","d":{"protocol":1,"clientId":"${ME}","caps":{"rate":true,"seekLatencyMs":0,"positionAccuracyMs":20,"bufferEvents":true}}}`,
    );
    client.receive(welcome(7));
    client.disconnected();
    client.usePlayer(new FakePlayer({ rate: false, seekLatencyMs: 400 }), SEEK_ONLY_PARAMS);
    raw.length = 0;
    client.connected();
    expect(JSON.parse(raw[0]!).d).toEqual({
      protocol: 1,
      clientId: ME,
      lastSeq: 7,
      caps: { rate: false, seekLatencyMs: 400, positionAccuracyMs: 20, bufferEvents: true },
    });
  });
});

describe('timers', () => {
  it('sends the ping burst, steady pings and runs the control step', () => {
    const { client, vt, sent } = setup();
    client.connected();
    const pingsAt: number[] = [];
    const first = sent.length;
    vt.runUntil(1000 + 30000);
    sent.slice(first - 1).forEach((s) => s.t === 'clock.ping' && pingsAt.push((s.d.c0 as number) - 1000));
    expect(pingsAt).toEqual([0, 100, 200, 300, 400, 500, 600, 700, 15000, 30000]);
  });

  it('steps every 250 ms counting from the end of a run', () => {
    const { client, vt } = setup();
    const steps: number[] = [];
    client.tick = () => void steps.push(vt.now() - 1000);
    client.connected();
    vt.advance(1000);
    expect(steps).toEqual([250, 500, 750, 1000]);
  });

  it('connecting twice leaves one set of timers; after disconnecting nothing runs', () => {
    const { client, vt, sent } = setup();
    client.connected();
    client.connected();
    const pending = vt.pending();
    expect(pending).toBe(DEFAULT_TIMING.burstSamples + 2);
    vt.advance(20000);
    expect(sent.filter((s) => s.t === 'clock.ping')).toHaveLength(DEFAULT_TIMING.burstSamples + 1);
    client.disconnected();
    expect(vt.pending()).toBe(0);
    const before = sent.length;
    vt.advance(60000);
    expect(sent.length).toBe(before);
  });

  it('a close during a steady ping leaves no timer behind', () => {
    const vt = new VirtualTime();
    let pings = 0;
    const client: SyncClient = new SyncClient(
      {
        clientId: ME,
        clock: () => vt.now(),
        // The transport reports the close while the steady ping is being sent.
        send: (raw) => {
          if (raw.includes('clock.ping') && ++pings === 9) client.disconnected();
        },
        schedule: (fn, ms) => vt.schedule(fn, ms),
      },
      new FakePlayer(),
      DEFAULT_PARAMS,
    );
    client.connected();
    vt.advance(15000);
    expect(vt.pending()).toBe(0);
  });

  it('after a reconnection seq, state and stall carry over, the clock starts afresh and timers restart', () => {
    const { client, vt, syncClock, player, sent } = setup();
    client.connected();
    syncClock();
    client.receive(welcome(3, { paused: true }));
    client.stalled();
    client.disconnected();
    vt.advance(5000);
    client.connected();
    expect([client.clock.sampleCount, client.seq, client.state?.paused]).toEqual([0, 3, true]);
    syncClock(7000);
    expect(client.clock.offset).toBe(7000);
    player.take();
    player.pos = 50;
    vt.advance(1000);
    expect(player.take()).toEqual([]); // still stalled: no step acts
    client.ready();
    expect(sent.at(-1)?.d).toEqual({ state: 'ready', mediaTime: 50 });
    expect(player.take()).toEqual(['seek 100']);
  });
});

describe('receive', () => {
  interface Case {
    name: string;
    frames: string[];
    version: number | undefined;
    seq: number;
    stale: number;
    passed: string[];
  }
  const cases: Case[] = [
    {
      name: 'a state with the seq already accepted is stale',
      frames: [welcome(5), state(5, { version: 2 })],
      version: 1,
      seq: 5,
      stale: 1,
      passed: ['welcome'],
    },
    {
      name: 'a higher seq with a lower version is stale but moves the seq',
      frames: [welcome(5, { version: 4 }), state(6, { version: 3 }), state(6, { version: 9 })],
      version: 4,
      seq: 6,
      stale: 2,
      passed: ['welcome'],
    },
    {
      name: 'the same version with a higher seq is applied',
      frames: [welcome(5, { version: 4 }), state(6, { version: 4, paused: true })],
      version: 4,
      seq: 6,
      stale: 0,
      passed: ['welcome', 'state'],
    },
    {
      name: 'a welcome is the new baseline whatever its seq',
      frames: [welcome(50), welcome(2), frame('presence', { seq: 3, participants: [] })],
      version: 1,
      seq: 3,
      stale: 0,
      passed: ['welcome', 'welcome', 'presence'],
    },
    {
      name: 'a stale presence, chat or react is not passed on',
      frames: [
        welcome(10),
        frame('presence', { seq: 9, participants: [] }),
        frame('chat', { seq: 10, from: 'x', text: 'oi' }),
        frame('react', { seq: 11 }),
        frame('react', { seq: 11 }),
      ],
      version: 1,
      seq: 11,
      stale: 3,
      passed: ['welcome', 'react'],
    },
    {
      name: 'denied, error, pong and unknown types pass whatever their content',
      frames: [frame('denied', {}), frame('error', { message: 7 }), frame('clock.pong', {}), frame('mystery', { seq: 99 })],
      version: undefined,
      seq: 0,
      stale: 0,
      passed: ['denied', 'error', 'clock.pong', 'mystery'],
    },
    {
      name: 'undecodable frames and states without a usable state are dropped without a trace',
      frames: [
        'nope',
        '{"v":"1","t":"state","d":{}}',
        frame('state', { seq: 4 }),
        frame('state', { seq: 4, playback: { ...pb(), rate: 'fast' } }),
        frame('welcome', { playback: pb() }),
        frame('chat', { from: 'x', text: 'no seq' }),
      ],
      version: undefined,
      seq: 0,
      stale: 0,
      passed: [],
    },
  ];

  it.each(cases)('$name', ({ frames, version, seq, stale, passed: want }) => {
    const { client, passed } = setup();
    frames.forEach((f) => client.receive(f));
    expect(client.state?.version).toBe(version);
    expect(client.seq).toBe(seq);
    expect(client.stats.staleFramesIgnored).toBe(stale);
    expect(passed).toEqual(want);
  });

  it('lets the frame handler switch players inside onMessage', () => {
    const { client, player, syncClock, vt } = setup();
    syncClock();
    const remote = new FakePlayer({ rate: false, seekLatencyMs: 400 });
    client.onMessage = (f) => {
      if (f.t === 'state') client.usePlayer(remote, SEEK_ONLY_PARAMS);
    };
    client.receive(state(1, { anchorServerTime: vt.now() }));
    expect(player.take()).toEqual(['play', 'seek 100']);
    expect(remote.take()).toEqual(['play', 'seek 100.4']);
  });
});

describe('applying a state', () => {
  it('plays or pauses only when the hold state changes, and pushes the rate once', () => {
    const { client, player } = setup();
    client.receive(welcome(1, { paused: true }));
    client.receive(state(2, { paused: true, version: 2 }));
    client.receive(state(3, { paused: false, rate: 2, version: 3 }));
    client.receive(state(4, { paused: false, rate: 2, version: 4, waitingFor: ['zz'] }));
    client.receive(state(5, { paused: false, rate: 2, version: 5 }));
    expect(player.take()).toEqual(['pause', 'rate 2', 'play', 'pause', 'play']);
    expect(client.stats.rateChanges).toBe(1);
  });

  it('the third pong makes the clock ready and jumps a far player at once', () => {
    const { client, vt, player } = setup();
    client.receive(welcome(1, { anchorServerTime: 1000 }));
    player.take();
    player.pos = 10;
    client.receive(frame('clock.pong', { c0: vt.now(), s1: vt.now(), s2: vt.now() }));
    client.receive(frame('clock.pong', { c0: vt.now(), s1: vt.now(), s2: vt.now() }));
    expect(player.take()).toEqual([]);
    expect(client.expected()).toBeUndefined();
    client.receive(frame('clock.pong', { c0: vt.now(), s1: vt.now(), s2: vt.now() }));
    expect(player.take()).toEqual(['seek 100']);
    expect(client.expected()).toBe(100);
  });

  it.each([
    ['moving at rate 1: latency ahead', { rate: 1 }, 'seek 101.4'],
    ['moving at rate 2: twice the latency ahead', { rate: 2 }, 'seek 102.8'],
    ['paused: exactly there', { paused: true }, 'seek 100'],
    ['waiting for a member: exactly there', { waitingFor: ['x'] }, 'seek 100'],
  ])('jumps a player 2 s behind, %s', (_name, over, want) => {
    const player = new FakePlayer({ seekLatencyMs: 400 });
    const { client, syncClock, vt } = setup({ player });
    syncClock();
    // Anchor 1 s ago at media 100: a moving room expects 100 + rate.
    const p = { anchorServerTime: vt.now() - 1000, ...over } as Partial<PlaybackState>;
    const expected = p.paused || p.waitingFor ? 100 : 100 + (p.rate ?? 1);
    player.pos = expected - 2;
    client.receive(welcome(1, p));
    expect(player.take().filter((c) => c.startsWith('seek'))).toEqual([want]);
  });

  it('does not jump a player within 1 s or an inactive one', () => {
    for (const prep of [(pl: FakePlayer) => void (pl.pos = 99.1), (pl: FakePlayer) => void (pl.active = false)]) {
      const { client, syncClock, player, vt } = setup();
      syncClock();
      prep(player);
      client.receive(welcome(1, { anchorServerTime: vt.now() }));
      expect(player.take().filter((c) => c.startsWith('seek'))).toEqual([]);
    }
  });

  // A paused streaming video may never fetch on, so its stall may last until the room plays:
  // the member must still land where the room went meanwhile.
  it.each([
    ['pauses elsewhere', { paused: true }, 'seek 300'],
    ['waits for a member elsewhere', { waitingFor: ['zz'] }, 'seek 300'],
    ['moves on from elsewhere', {}, 'seek 300.4'],
  ])('jumps a stalled player when the room %s', (_name, over, want) => {
    const player = new FakePlayer({ seekLatencyMs: 400 });
    const { client, syncClock, vt } = setup({ player });
    syncClock();
    client.receive(welcome(1, { anchorServerTime: vt.now() }));
    player.pos = 100;
    client.stalled();
    player.take();
    client.receive(state(2, { anchorMediaTime: 300, anchorServerTime: vt.now(), version: 2, ...over }));
    expect(player.take().filter((c) => c.startsWith('seek'))).toEqual([want]);
    // The stall goes on: the control step still leaves the player alone.
    player.pos = 290;
    vt.advance(1000);
    client.tick();
    expect(player.take()).toEqual([]);
  });
});

describe('control step', () => {
  /** A synced client whose room moves at rate 1 from media 100 at the present instant. */
  function moving(opts: { player?: FakePlayer; params?: Readonly<ReconcileParams>; p?: Partial<PlaybackState> } = {}) {
    const s = setup(opts);
    s.syncClock();
    s.client.receive(welcome(1, { anchorServerTime: s.vt.now(), ...opts.p }));
    s.player.pos = 100;
    s.player.take();
    /** Advances one step while the player keeps `errMs` from the room. */
    const stepWith = (errMs: number): string[] => {
      s.vt.advance(250);
      s.player.pos = (s.client.expected() ?? NaN) + errMs / 1000;
      s.client.tick();
      return s.player.take();
    };
    // The first step after the settle window judges the applied state as a jump: start in step.
    expect(stepWith(0)).toEqual([]);
    return { ...s, stepWith };
  }

  it('nudges after the settle window and the hysteresis, and ends the nudge', () => {
    const { stepWith, client } = moving();
    expect([stepWith(200), stepWith(200), stepWith(10), stepWith(10)]).toEqual([[], ['rate 0.96'], ['rate 1'], []]);
    expect(client.stats.rateChanges).toBe(2);
  });

  it('a reconciler seek with a lead of 800 ms on a player with 400 ms latency aims 1.2 s ahead', () => {
    const player = new FakePlayer({ rate: false, seekLatencyMs: 400 });
    const { stepWith, client } = moving({ player, params: SLOW_SEEK_PARAMS });
    for (let i = 0; i < 8; i++) expect(stepWith(-1600)).toEqual([]);
    const calls = stepWith(-1600);
    expect(calls).toHaveLength(1);
    expect(Number(calls[0]!.split(' ')[1]) - (client.expected() ?? NaN)).toBeCloseTo(1.2, 9);
  });

  it('a seek restores the room rate after a nudge', () => {
    const { stepWith } = moving();
    stepWith(200);
    expect(stepWith(200)).toEqual(['rate 0.96']);
    const calls = stepWith(1600);
    expect(calls[0]).toBe('rate 1');
    expect(calls[1]).toMatch(/^seek /);
  });

  it('a nudged rate stays on the player after a reconciler reset', () => {
    const { stepWith, player, client } = moving();
    stepWith(200);
    expect(stepWith(200)).toEqual(['rate 0.96']);
    player.playing = false; // the play retry resets the reconciler
    expect(stepWith(200)).toEqual(['play']);
    expect(stepWith(100)).toEqual([]);
    expect(client.stats.rateChanges).toBe(1);
  });

  it('solo parameters never correct, however far', () => {
    const { stepWith } = moving({ params: SOLO_PARAMS, player: new FakePlayer({ rate: false }) });
    for (let i = 0; i < 20; i++) expect(stepWith(i % 2 ? 30000 : -30000)).toEqual([]);
  });

  it('holding: a player 0.2 s off is left, 0.3 s off is sought back on every step', () => {
    const { client, vt, player, syncClock } = setup();
    syncClock();
    client.receive(welcome(1, { paused: true }));
    player.take();
    player.pos = 100.2;
    vt.advance(250);
    client.tick();
    expect(player.take()).toEqual([]);
    for (let i = 0; i < 3; i++) {
      player.pos = 100.3;
      vt.advance(250);
      client.tick();
      expect(player.take()).toEqual(['seek 100']);
    }
    vt.advance(250);
    client.tick();
    expect(player.take()).toEqual([]);
  });

  it.each([['play while the room moves', false, 'play']])('asks to %s at most once a second', (_name, paused, ask) => {
    const { client, vt, player, syncClock } = setup();
    syncClock();
    client.receive(welcome(1, { paused, anchorServerTime: vt.now() }));
    player.take();
    const asked: number[] = [];
    for (let t = 250; t <= 3000; t += 250) {
      vt.advance(250);
      player.playing = paused; // the player refuses what the room wants
      player.pos = client.expected() ?? 0;
      client.tick();
      if (player.take().includes(ask)) asked.push(t);
    }
    expect(asked).toEqual([250, 1250, 2250]);
    expect(client.stats.playRetries).toBe(paused ? 0 : 3);
  });

  describe('a pause the player refuses, as a service that undoes every pause does', () => {
    /** The room paused at 100 s; from then on every 250 ms the player plays on, drifting. */
    function refusing(p: Partial<PlaybackState> = {}) {
      const s = setup();
      s.syncClock();
      s.client.receive(welcome(1, { paused: true, anchorServerTime: s.vt.now(), ...p }));
      const asked: string[] = [];
      const run = (ms: number): void => {
        for (let t = 0; t < ms; t += 250) {
          s.vt.advance(250);
          if (s.player.playing) s.player.pos += 0.25;
          s.player.playing = s.player.refuse;
          s.client.tick();
          for (const call of s.player.take()) asked.push(`${s.vt.now() - 1000} ${call}`);
        }
      };
      const reports = () => s.sent.filter((f) => f.t === 'report.buffer').map((f) => f.d.state);
      s.player.take();
      return { ...s, asked, run, reports };
    }

    it('is asked twice more, a second apart, then the room waits for the member: ten seconds cost one report', () => {
      const s = refusing();
      s.player.refuse = true;
      s.run(10000);
      expect(s.asked).toEqual(['250 pause', '1250 pause']);
      expect(s.reports()).toEqual(['stalled']);
      // The player stops by itself: the member follows again, sought back to the room.
      s.player.refuse = false;
      s.run(500);
      expect(s.reports()).toEqual(['stalled', 'ready']);
      expect(s.asked.slice(2)).toEqual(['10250 seek 100']);
    });

    it('ends when the room plays again, and a room that holds for another member is not told to wait', () => {
      const s = refusing();
      s.player.refuse = true;
      s.run(3000);
      expect(s.reports()).toEqual(['stalled']);
      s.client.receive(state(2, { paused: false, waitingFor: [ME], anchorServerTime: s.vt.now() }));
      expect(s.reports()).toEqual(['stalled', 'ready']);

      const other = refusing({ paused: false, waitingFor: ['bbbbbbbbbbbb'] });
      other.player.refuse = true;
      other.run(10000);
      expect(other.asked).toEqual(['250 pause', '1250 pause']);
      expect(other.reports()).toEqual([]);
    });
  });

  it('a player at the end of the title is stopped: a room that holds neither asks it to pause nor waits for it, and takes it back', () => {
    const { client, vt, player, syncClock, sent } = setup();
    syncClock();
    client.receive(welcome(1, { paused: true, anchorMediaTime: 600, anchorServerTime: vt.now() }));
    // The room played to the end of the title and paused there: the video has ended.
    player.pos = 600;
    player.ended = true;
    player.take();
    for (let t = 0; t < 5000; t += 250) {
      vt.advance(250);
      client.tick();
    }
    expect(player.take()).toEqual([]);
    expect(sent.filter((f) => f.t === 'report.buffer')).toEqual([]);
    // The room goes back to 300 s, still paused: the video follows.
    client.receive(state(2, { paused: true, anchorMediaTime: 300, anchorServerTime: vt.now() }));
    vt.advance(250);
    client.tick();
    expect(player.take()).toContain('seek 300');
  });

  it('does nothing while buffering, stalled, inactive, unsynced or without a state', () => {
    const preps: Array<[string, (s: ReturnType<typeof moving>) => void, number]> = [
      ['buffering', (s) => void (s.player.buffering = true), 0],
      ['stalled', (s) => s.client.stalled(), 0],
      ['inactive', (s) => void (s.player.active = false), 1],
    ];
    for (const [, prep, inactive] of preps) {
      const s = moving();
      prep(s);
      s.vt.advance(1000);
      s.player.pos = 0;
      s.client.tick();
      expect(s.player.take()).toEqual([]);
      expect(s.client.stats.inactiveTicks).toBe(inactive);
    }
    const unsynced = setup();
    unsynced.client.receive(welcome(1));
    unsynced.player.take();
    unsynced.client.tick();
    expect(unsynced.player.take()).toEqual([]);
  });
});

describe('intents', () => {
  it.each<[string, (c: SyncClient) => void, Record<string, unknown> | undefined]>([
    ['play at the position', (c) => c.play(), { atMediaTime: 42, baseVersion: 6 }],
    ['pause at the position', (c) => c.pause(), { atMediaTime: 42, baseVersion: 6 }],
    ['seek below 0 asks for 0', (c) => c.seek(-5), { toMediaTime: 0, baseVersion: 6 }],
    ['seek', (c) => c.seek(12.5), { toMediaTime: 12.5, baseVersion: 6 }],
    [
      'content alone',
      (c) => c.content({ provider: 'hbo', id: 'i', title: 't' }),
      { content: { provider: 'hbo', id: 'i', title: 't' }, baseVersion: 6 },
    ],
    [
      'content from a position, playing',
      (c) => c.content({ provider: 'hbo', id: 'i', title: 't' }, { at: 30, play: true }),
      { content: { provider: 'hbo', id: 'i', title: 't' }, baseVersion: 6, at: 30, play: true },
    ],
    [
      'content with a position that is not a number',
      (c) => c.content({ provider: 'hbo', id: 'i', title: 't' }, { at: 'x', play: false }),
      { content: { provider: 'hbo', id: 'i', title: 't' }, baseVersion: 6, at: 0, play: false },
    ],
    [
      'content with a negative position',
      (c) => c.content({ provider: 'hbo', id: 'i', title: 't' }, { at: -3, play: true }),
      { content: { provider: 'hbo', id: 'i', title: 't' }, baseVersion: 6, at: 0, play: true },
    ],
    ['chat trimmed', (c) => c.chat('  oi  '), { text: 'oi', mediaTime: 42 }],
    ['chat of spaces sends nothing', (c) => c.chat('   \n '), undefined],
    ['chat cut to 500 units', (c) => c.chat(' ' + 'x'.repeat(600) + ' '), { text: 'x'.repeat(500), mediaTime: 42 }],
    ['chat cut before a character the cut would split', (c) => c.chat('x'.repeat(499) + '🎬y'), { text: 'x'.repeat(499), mediaTime: 42 }],
  ])('%s', (_name, act, want) => {
    const { client, sent, player } = setup();
    client.receive(welcome(1, { version: 6, paused: true }));
    player.pos = 42;
    act(client);
    expect(sent.at(-1)?.d).toEqual(want);
    expect(player.take()).toEqual(['pause']); // nothing applied locally
  });

  it('uses base version 0 before any state', () => {
    const { client, sent } = setup();
    client.seek(3);
    expect(sent[0]!.d).toEqual({ toMediaTime: 3, baseVersion: 0 });
  });

  // A player without media reads 0; the room's own position goes out instead.
  it.each([
    { name: 'a paused room, clock not yet ready', paused: true, pongs: 0, want: 100 },
    { name: 'a moving room, clock ready', paused: false, pongs: 3, want: 102.5 },
    { name: 'a moving room, one clock sample', paused: false, pongs: 1, want: 102.5 },
  ])('play, pause and chat from a player without media carry the room position: $name', ({ paused, pongs, want }) => {
    const { client, sent, player, vt } = setup();
    player.active = false;
    client.connected();
    for (let i = 0; i < pongs; i++) client.receive(frame('clock.pong', { c0: vt.now(), s1: vt.now(), s2: vt.now() }));
    client.receive(welcome(1, { paused, anchorServerTime: vt.now() - 2500 }));
    client.play();
    client.pause();
    client.chat('oi');
    expect(sent.slice(-3).map((s) => s.d.atMediaTime ?? s.d.mediaTime)).toEqual([want, want, want]);
  });

  // The rooms server throws out a member who sends beyond its rate; a fast typist must not be.
  it('refuses chat beyond a burst of five until a second per message has passed, sending nothing then', () => {
    const { client, sent, vt } = setup();
    const tries = (n: number) => Array.from({ length: n }, (_, i) => client.chat(`m${i}`));
    expect(tries(7)).toEqual([true, true, true, true, true, false, false]);
    expect(sent.map((s) => s.d.text)).toEqual(['m0', 'm1', 'm2', 'm3', 'm4']);
    vt.advance(990);
    expect(tries(1)).toEqual([false]);
    vt.advance(10);
    expect(tries(2)).toEqual([true, false]);
    // A long silence gives back the burst, no more.
    vt.advance(60000);
    expect(tries(6)).toEqual([true, true, true, true, true, false]);
    expect(sent).toHaveLength(11);
    // A blank text is not a message: it takes nothing from the pace and is not refused.
    vt.advance(1000);
    expect([client.chat('  '), client.chat('oi'), client.chat('oi')]).toEqual([true, true, false]);
  });

  it('chat never sends a negative media time', () => {
    const { client, sent, player } = setup();
    player.pos = -1;
    client.chat('a');
    expect(sent[0]!.d.mediaTime).toBe(0);
  });
});

describe('buffering reports', () => {
  it('reports a stall once and its end once; ready without a stall sends nothing', () => {
    const { client, sent, player } = setup();
    player.pos = 7;
    client.ready();
    client.stalled();
    client.stalled();
    client.ready();
    client.ready();
    expect(sent.map((s) => [s.t, s.d.state, s.d.mediaTime])).toEqual([
      ['report.buffer', 'stalled', 7],
      ['report.buffer', 'ready', 7],
    ]);
  });

  it('switching players during a stall ends it for the room and applies the state again', () => {
    const { client, sent, player, syncClock, vt } = setup();
    syncClock();
    player.pos = 100;
    client.receive(welcome(1, { anchorServerTime: vt.now() }));
    client.stalled();
    const other = new FakePlayer({ rate: false });
    other.pos = 50;
    client.usePlayer(other, SEEK_ONLY_PARAMS);
    expect(other.take()).toEqual(['play', 'seek 100']);
    expect(sent.filter((s) => s.t === 'report.buffer').map((s) => s.d.state)).toEqual(['stalled', 'ready']);
    // The old player's late recovery says nothing more.
    client.ready();
    expect(sent.filter((s) => s.t === 'report.buffer')).toHaveLength(2);
    expect(player.take()).toEqual(['play']);
  });

  it('a new player is taken to run at rate 1', () => {
    const { client } = setup();
    client.receive(welcome(1, { rate: 1.5 }));
    const other = new FakePlayer();
    client.usePlayer(other, DEFAULT_PARAMS);
    expect(other.take()).toEqual(['rate 1.5', 'play']);
  });
});
