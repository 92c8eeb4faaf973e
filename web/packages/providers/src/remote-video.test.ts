import { describe, expect, it } from 'vitest';
import { RemoteVideoPlayer } from './remote-video';

/** A player on a hand-moved clock, with its commands and hook calls recorded. */
function rig(seekLatencyMs?: number, stallAfterMs?: number) {
  let nowMs = 1000;
  const sent: [string, number | undefined][] = [];
  const hookCalls: string[] = [];
  const player = new RemoteVideoPlayer(
    (action, value) => sent.push([action, value]),
    seekLatencyMs,
    stallAfterMs,
    () => nowMs,
  );
  player.attach({ stalled: () => hookCalls.push('stalled'), ready: () => hookCalls.push('ready') });
  return {
    player,
    sent,
    hookCalls,
    advance(ms: number) {
      nowMs += ms;
    },
  };
}

const playing = { kind: 'tick', present: true, t: 100, paused: false, ended: false, rate: 1, rs: 4, seeking: false, overlay: false };

describe('RemoteVideoPlayer position', () => {
  it.each([
    { name: 'playing moves with the time since arrival', snap: playing, after: 500, want: 100.5 },
    { name: 'at rate 2 it moves twice as fast', snap: { ...playing, rate: 2 }, after: 500, want: 101 },
    { name: 'a missing rate counts as 1', snap: { ...playing, rate: undefined }, after: 500, want: 100.5 },
    { name: 'a missing ready state counts as ready', snap: { ...playing, rs: undefined }, after: 500, want: 100.5 },
    { name: 'paused stays put', snap: { ...playing, paused: true }, after: 500, want: 100 },
    { name: 'seeking stays put', snap: { ...playing, seeking: true }, after: 500, want: 100 },
    { name: 'ready state 2 stays put', snap: { ...playing, rs: 2 }, after: 500, want: 100 },
    { name: 'ended stays put', snap: { ...playing, ended: true }, after: 500, want: 100 },
    { name: 'without a video it is 0', snap: { kind: 'tick', present: false, overlay: false }, after: 500, want: 0 },
    { name: 'a position that is not a number is 0', snap: { ...playing, t: '100' }, after: 500, want: 0 },
  ])('$name', ({ snap, after, want }) => {
    const { player, advance } = rig();
    advance(7000); // time before the snapshot must not count
    player.update(snap);
    advance(after);
    expect(player.now()).toBeCloseTo(want, 9);
  });

  it.each([
    { name: 'a position that ran on since the snapshot before moves, whatever rs says', t: 100.25, seeking: false, want: 100.75 },
    { name: 'one that stood still stays put', t: 100, seeking: false, want: 100 },
    { name: 'one that a seek moved stays put', t: 130, seeking: true, want: 130 },
  ])('ready state 2 after another snapshot: $name', ({ t, seeking, want }) => {
    const { player, advance } = rig();
    player.update({ ...playing, rs: 2, seeking });
    advance(250);
    player.update({ ...playing, rs: 2, t });
    advance(500);
    expect(player.now()).toBeCloseTo(want, 9);
  });

  it('starts inactive at position 0', () => {
    const { player } = rig();
    expect([player.now(), player.isActive(), player.isPlaying(), player.isBuffering()]).toEqual([0, false, false, false]);
  });
});

describe('RemoteVideoPlayer reports', () => {
  it.each([
    { name: 'playing', snap: playing, active: true, isPlaying: true },
    { name: 'paused', snap: { ...playing, paused: true }, active: true, isPlaying: false },
    { name: 'ended while paused counts as playing', snap: { ...playing, paused: true, ended: true }, active: true, isPlaying: true },
    { name: 'without paused counts as not playing', snap: { ...playing, paused: undefined }, active: true, isPlaying: false },
    { name: 'without rs counts as inactive', snap: { ...playing, rs: undefined }, active: false, isPlaying: true },
    { name: 'rs 1 is active', snap: { ...playing, rs: 1 }, active: true, isPlaying: true },
    { name: 'rs 0 is inactive', snap: { ...playing, rs: 0 }, active: false, isPlaying: true },
    { name: 'no video', snap: { kind: 'tick', present: false, overlay: true }, active: false, isPlaying: false },
  ])('$name', ({ snap, active, isPlaying }) => {
    const { player } = rig();
    player.update(snap);
    expect({ active: player.isActive(), isPlaying: player.isPlaying() }).toEqual({ active, isPlaying });
  });

  it.each([
    { name: 'ready state 3', snap: { ...playing, rs: 3 }, want: true },
    { name: 'WebKit: ready state 2 with minutes buffered ahead', snap: { ...playing, rs: 2, ahead: 157 }, want: true },
    { name: 'ready state 2 with little buffered ahead', snap: { ...playing, rs: 2, ahead: 0.5 }, want: false },
    { name: 'ready state 2 near the end with the rest buffered', snap: { ...playing, rs: 2, t: 99, dur: 100, ahead: 0.96 }, want: true },
    { name: 'ready state 1 however much is buffered', snap: { ...playing, rs: 1, ahead: 157 }, want: false },
    { name: 'without a ready state', snap: { ...playing, rs: undefined, ahead: 157 }, want: false },
    { name: 'no video', snap: { kind: 'tick', present: false, overlay: true }, want: false },
  ])('holds media to play: $name', ({ snap, want }) => {
    const { player } = rig();
    player.update(snap);
    expect(player.hasMedia()).toBe(want);
  });

  it('names the open title from the last snapshot', () => {
    const { player } = rig();
    expect([player.title, player.info, player.duration]).toEqual([undefined, { art: null, show: '', ep: '' }, null]);
    player.update({
      ...playing,
      title: 'Max',
      dur: 3600,
      art: 'https://art.example/a.jpg?w=500&f=webp',
      show: 'Série',
      ep: 'T1:E2 · Piloto',
    });
    expect([player.title, player.info, player.duration]).toEqual([
      'Max',
      { art: 'https://art.example/a.jpg?w=500&f=webp', show: 'Série', ep: 'T1:E2 · Piloto' },
      3600,
    ]);
    player.update({ ...playing, dur: null, art: null });
    expect([player.title, player.info, player.duration]).toEqual([undefined, { art: null, show: '', ep: '' }, null]);
  });
});

// Each step: ms after the previous snapshot, then the snapshot.
type Step = [number, object];
const buffering = { ...playing, rs: 2 };
const every250 = (n: number, snap: object): Step[] => Array.from({ length: n }, (_, i): Step => [i === 0 ? 0 : 250, snap]);

describe('RemoteVideoPlayer stalls', () => {
  it.each<{ name: string; stallAfterMs: number; steps: Step[]; calls: string[]; buffering: boolean }>([
    {
      name: 'without a delay the first buffering snapshot stalls',
      stallAfterMs: 0,
      steps: [[0, buffering]],
      calls: ['stalled'],
      buffering: true,
    },
    {
      name: 'seeking while playing is buffering',
      stallAfterMs: 0,
      steps: [[0, { ...playing, seeking: true }]],
      calls: ['stalled'],
      buffering: true,
    },
    {
      name: 'a paused seek is not',
      stallAfterMs: 0,
      steps: [[0, { ...playing, seeking: true, paused: true }]],
      calls: [],
      buffering: false,
    },
    { name: 'a missing rs is not', stallAfterMs: 0, steps: [[0, { ...playing, rs: undefined }]], calls: [], buffering: false },
    {
      name: 'five snapshots over 1000 ms do not reach a 1200 ms delay',
      stallAfterMs: 1200,
      steps: every250(5, buffering),
      calls: [],
      buffering: false,
    },
    {
      name: 'the sixth, 1250 ms after the first, does',
      stallAfterMs: 1200,
      steps: every250(6, buffering),
      calls: ['stalled'],
      buffering: true,
    },
    {
      name: 'a recovered snapshot before the delay reports nothing and restarts the wait',
      stallAfterMs: 1200,
      steps: [...every250(4, buffering), [250, playing], ...every250(5, buffering)],
      calls: [],
      buffering: false,
    },
    { name: 'a stall is reported once', stallAfterMs: 0, steps: every250(8, buffering), calls: ['stalled'], buffering: true },
    {
      name: 'playing again ends it once',
      stallAfterMs: 0,
      steps: [
        [0, buffering],
        [250, playing],
        [250, playing],
      ],
      calls: ['stalled', 'ready'],
      buffering: false,
    },
    {
      name: 'a paused snapshot short of media keeps it',
      stallAfterMs: 0,
      steps: [
        [0, buffering],
        [250, { ...buffering, paused: true }],
      ],
      calls: ['stalled'],
      buffering: true,
    },
    // WebKit keeps a paused video at ready state 2 however much it holds: what is buffered decides.
    ...[
      { name: 'at ready state 2 with 2 s buffered ahead ends it', snap: { ahead: 2 }, calls: ['stalled', 'ready'] },
      { name: 'at ready state 2 with less ahead keeps it', snap: { ahead: 1.9 }, calls: ['stalled'] },
      {
        name: 'at ready state 2 a second before the end, with what remains, ends it',
        snap: { dur: 101, ahead: 0.96 },
        calls: ['stalled', 'ready'],
      },
      { name: 'at ready state 1 keeps it whatever is buffered', snap: { rs: 1, ahead: 50 }, calls: ['stalled'] },
      { name: 'still seeking keeps it whatever is buffered', snap: { seeking: true, ahead: 50 }, calls: ['stalled'] },
    ].map(({ name, snap, calls }) => ({
      name: `a paused snapshot ${name}`,
      stallAfterMs: 0,
      steps: [
        [0, buffering],
        [250, { ...buffering, paused: true, ...snap }],
      ] as Step[],
      calls,
      buffering: calls.length === 1,
    })),
    {
      name: 'a paused snapshot still seeking keeps it',
      stallAfterMs: 0,
      steps: [
        [0, buffering],
        [250, { ...playing, paused: true, seeking: true }],
      ],
      calls: ['stalled'],
      buffering: true,
    },
    {
      name: 'a paused snapshot ready to play ends it',
      stallAfterMs: 0,
      steps: [
        [0, buffering],
        [250, { ...playing, paused: true }],
      ],
      calls: ['stalled', 'ready'],
      buffering: false,
    },
    {
      name: 'a paused snapshot without rs ends it',
      stallAfterMs: 0,
      steps: [
        [0, buffering],
        [250, { ...playing, paused: true, rs: undefined }],
      ],
      calls: ['stalled', 'ready'],
      buffering: false,
    },
    {
      name: 'the end of the media ends it',
      stallAfterMs: 0,
      steps: [
        [0, buffering],
        [250, { ...buffering, paused: true, ended: true }],
      ],
      calls: ['stalled', 'ready'],
      buffering: false,
    },
    {
      // The room pauses the stalled player and waits: one stall, one ready once media is there.
      name: 'paused by the room while it fills, it reports ready once and only when it can play',
      stallAfterMs: 0,
      steps: [
        [0, { ...playing, seeking: true }],
        [250, { ...buffering, paused: true }],
        [250, { ...buffering, paused: true }],
        [250, { ...playing, paused: true }],
        [250, playing],
      ],
      calls: ['stalled', 'ready'],
      buffering: false,
    },
    {
      name: 'a snapshot without a video leaves it',
      stallAfterMs: 0,
      steps: [
        [0, buffering],
        [250, { kind: 'tick', present: false, overlay: false }],
      ],
      calls: ['stalled'],
      buffering: true,
    },
    {
      // WebKit's readyState stays 2 while the video runs after a seek.
      name: 'ready state 2 with the position running is no stall, and ends one',
      stallAfterMs: 0,
      steps: [
        [0, buffering],
        [250, { ...buffering, t: 100.25 }],
        [250, { ...buffering, t: 100.5 }],
      ],
      calls: ['stalled', 'ready'],
      buffering: false,
    },
    {
      name: 'ready state 2 with the position standing still stays a stall',
      stallAfterMs: 0,
      steps: [
        [0, buffering],
        [250, buffering],
        [250, buffering],
      ],
      calls: ['stalled'],
      buffering: true,
    },
    {
      name: 'a second stall is reported again',
      stallAfterMs: 0,
      steps: [
        [0, buffering],
        [250, playing],
        [250, buffering],
      ],
      calls: ['stalled', 'ready', 'stalled'],
      buffering: true,
    },
  ])('$name', ({ stallAfterMs, steps, calls, buffering: wantBuffering }) => {
    const { player, hookCalls, advance } = rig(400, stallAfterMs);
    for (const [ms, snap] of steps) {
      advance(ms);
      player.update(snap);
    }
    expect(hookCalls).toEqual(calls);
    expect(player.isBuffering()).toBe(wantBuffering);
  });

  it('calls only the hooks attached last', () => {
    const { player, hookCalls } = rig();
    const later: string[] = [];
    player.attach({ stalled: () => later.push('stalled'), ready: () => later.push('ready') });
    player.update(buffering);
    player.update(playing);
    expect([hookCalls, later]).toEqual([[], ['stalled', 'ready']]);
  });
});

// WebKit keeps its video at ready state 2 however much it holds, and its buffered ranges claim
// the whole file: only a position that stands still tells a stall there. Every start from a
// pause and every landed seek shows the position still for a moment before it runs.
const held = { ...playing, rs: 2, ahead: 157 };
const heldPaused = { ...held, paused: true };

describe('RemoteVideoPlayer stalls at ready state 2 with the media held', () => {
  it.each<{ name: string; steps: Step[]; calls: string[] }>([
    {
      name: 'a start from a pause, before the position runs, is no stall',
      steps: [
        [0, heldPaused],
        [20, held],
        [250, { ...held, t: 100.25 }],
      ],
      calls: [],
    },
    {
      name: 'a landed seek whose position waits a moment before it runs stalls only while seeking',
      steps: [
        [0, held],
        [250, { ...held, t: 130, seeking: true, rs: 1 }],
        [250, { ...held, t: 130 }],
        [250, { ...held, t: 130 }],
        [250, { ...held, t: 130.25 }],
      ],
      calls: ['stalled', 'ready'],
    },
    {
      name: 'a position standing still for a second while asked to play is a stall',
      steps: [[0, heldPaused], [20, held], ...every250(5, held)],
      calls: ['stalled'],
    },
    {
      name: 'standing still for less is none',
      steps: [[0, heldPaused], [20, held], ...every250(4, held).slice(1), [250, { ...held, t: 100.1 }]],
      calls: [],
    },
    {
      name: 'the stall ends once the position runs again',
      steps: [[0, heldPaused], [20, held], ...every250(5, held), [250, { ...held, t: 100.25 }]],
      calls: ['stalled', 'ready'],
    },
    {
      name: 'a pause restarts the wait',
      steps: [
        [0, held],
        [500, held],
        [250, heldPaused],
        [20, held],
        [500, held],
      ],
      calls: [],
    },
    {
      name: 'with little media held a still position stalls at once',
      steps: [
        [0, heldPaused],
        [20, { ...held, ahead: 0.5 }],
      ],
      calls: ['stalled'],
    },
  ])('$name', ({ steps, calls }) => {
    const { player, hookCalls, advance } = rig(400, 0);
    for (const [ms, snap] of steps) {
      advance(ms);
      player.update(snap);
    }
    expect(hookCalls).toEqual(calls);
  });
});

describe('RemoteVideoPlayer commands', () => {
  it('sends play, pause and seeks not below 0, and no rate', () => {
    const { player, sent } = rig();
    player.play();
    player.pause();
    player.seek(-1);
    player.seek(1234.5);
    player.setRate(1.05);
    expect(sent).toEqual([
      ['play', undefined],
      ['pause', undefined],
      ['seek', 0],
      ['seek', 1234.5],
    ]);
  });

  it.each([
    { seekLatencyMs: undefined, want: { rate: false, seekLatencyMs: 400, positionAccuracyMs: 250, bufferEvents: true } },
    { seekLatencyMs: 700, want: { rate: false, seekLatencyMs: 700, positionAccuracyMs: 250, bufferEvents: true } },
  ])('caps with seek latency $seekLatencyMs', ({ seekLatencyMs, want }) => {
    expect(rig(seekLatencyMs).player.caps).toEqual(want);
  });
});
