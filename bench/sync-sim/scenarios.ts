// The situations the simulator plays through. Every scenario starts the same way: a room
// with a two-hour title, paused at 0; members join in the first second; member 0 presses play at
// 3 s. Times are simulation instants in ms.
import type { Member } from './member';
import type { ModelRoom } from './model-server';

export interface ScenarioContext {
  room: ModelRoom;
  members: Member[];
  /** Runs `fn` at simulation instant `ms`. */
  at(ms: number, fn: () => void): void;
}

export interface Scenario {
  name: string;
  durationMs: number;
  /** Which members join at the start; the others join when the script says. */
  startsWith(count: number): number;
  script(ctx: ScenarioContext): void;
}

const DURATION_MS = 120_000;

function title(letter: string): { provider: string; id: string; title: string; durationSec: number } {
  return { provider: 'hbo', id: `https://play.max.com/video/watch/${letter}`, title: letter, durationSec: 7200 };
}

/** Where member `m` believes the room is, in seconds. */
const where = (m: Member): number => m.client.expected() ?? 0;

export const SCENARIOS: Scenario[] = [
  { name: 'steady play', durationMs: DURATION_MS, startsWith: (n) => n, script: () => {} },
  {
    name: 'seek',
    durationMs: DURATION_MS,
    startsWith: (n) => n,
    script: ({ at, members }) => {
      const m = (i: number) => members[i % members.length]!;
      at(30_000, () => m(1).client.seek(where(m(1)) + 600));
      at(60_000, () => m(2).client.seek(where(m(2)) - 120));
      at(90_000, () => m(0).client.seek(where(m(0)) + 30));
    },
  },
  {
    name: 'pause/play',
    durationMs: DURATION_MS,
    startsWith: (n) => n,
    script: ({ at, members }) => {
      const m = (i: number) => members[i % members.length]!;
      at(30_000, () => m(1).client.pause());
      at(40_000, () => m(2).client.play());
      at(70_000, () => m(0).client.pause());
      at(80_000, () => m(1).client.play());
    },
  },
  {
    name: 'content change',
    durationMs: DURATION_MS,
    startsWith: (n) => n,
    script: ({ at, members }) => {
      at(30_000, () => members[0]!.client.content(title('b'), { at: 0, play: true }));
      at(75_000, () => members[0]!.client.content(title('c'), { at: 120, play: true }));
    },
  },
  {
    name: 'one member stalls',
    durationMs: DURATION_MS,
    startsWith: (n) => n,
    script: ({ at, members }) => {
      const m = (i: number) => members[i % members.length]!;
      at(30_000, () => m(2).video.stall(3000));
      at(70_000, () => m(3).video.stall(1500));
    },
  },
  {
    name: 'late join',
    durationMs: DURATION_MS,
    startsWith: (n) => Math.max(1, n - 2),
    script: ({ at, members }) => {
      const late = members.slice(Math.max(1, members.length - 2));
      late.forEach((m, i) => at(30_000 + 40_000 * i, () => m.join()));
    },
  },
];

export { title };
