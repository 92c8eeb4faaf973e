// Exactly one of the three screens shows at a time.
import type { Room, ScreenName } from '../state/context';

const SCREENS: readonly ScreenName[] = ['entry', 'home', 'room'];

export function show(room: Room, name: ScreenName): void {
  for (const screen of SCREENS) room.el[screen].hidden = screen !== name;
}

export function showing(room: Room, name: ScreenName): boolean {
  return !room.el[name].hidden;
}
