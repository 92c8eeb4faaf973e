// The watch-session diary's tick. The watch-diary work fills it in; until then a visit logs
// nothing.
import type { Room } from './context';

export const WATCH_TICK_MS = 1000;

export function watchTick(_room: Room): void {}
