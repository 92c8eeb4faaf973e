// Runs inside the built page: draws the room list and the chat with the room module's own code
// over the page's real document and style sheet, and times each drawing with the style and
// layout work it causes.
import type { Room } from '../../web/ruvo-desktop/ui/room/state/context';
import { addMessage } from '../../web/ruvo-desktop/ui/room/in-room/chat';
import { findElements } from '../../web/ruvo-desktop/ui/room/shared/elements';
import { renderRooms } from '../../web/ruvo-desktop/ui/room/home/home';

const NAMES = ['Ana', 'Bia', 'Caio', 'Duda', 'Edu', 'Fabi', 'Gui', 'Helo'];

function probeRoom(): Room {
  return { doc: document, el: findElements(document), roomCards: new Map() } as unknown as Room;
}

function show(room: Room, screen: 'home' | 'room'): void {
  for (const id of ['entry', 'home', 'room'] as const) room.el[id].hidden = id !== screen;
}

/** A live room as the server lists it, with `people` names and faces. */
function summary(i: number, watching = i % 2 ? `Filme ${i}` : ''): Record<string, unknown> {
  const people = NAMES.slice(0, 1 + (i % NAMES.length));
  return {
    code: `K7MP${String(i).padStart(4, '0')}`,
    title: `Sala ${i} de ${people[0]}`,
    contentTitle: watching,
    provider: 'hbo',
    hostName: people[0],
    people,
    count: people.length + (i % 3),
    art: '',
  };
}

/** Milliseconds to draw `n` rooms, style and layout included, median of `runs`. */
export function roomList(n: number, runs: number): number {
  const room = probeRoom();
  show(room, 'home');
  const rooms = Array.from({ length: n }, (_, i) => summary(i));
  const times: number[] = [];
  for (let r = 0; r < runs; r++) {
    renderRooms(room, []);
    room.el.rooms.getBoundingClientRect();
    const t0 = performance.now();
    renderRooms(room, rooms);
    // Forces the style and layout that the drawing causes.
    room.el.rooms.lastElementChild?.getBoundingClientRect();
    times.push(performance.now() - t0);
  }
  return median(times);
}

/**
 * Milliseconds to redraw `n` rooms drawn before, of which every twentieth now watches another
 * title, as the list's refresh does; median of `runs`.
 */
export function roomRefresh(n: number, runs: number): number {
  const room = probeRoom();
  show(room, 'home');
  const times: number[] = [];
  for (let r = 0; r < runs; r++) {
    renderRooms(
      room,
      Array.from({ length: n }, (_, i) => summary(i)),
    );
    room.el.rooms.lastElementChild?.getBoundingClientRect();
    const changed = Array.from({ length: n }, (_, i) => (i % 20 === 0 ? summary(i, `Outro ${r}`) : summary(i)));
    const t0 = performance.now();
    renderRooms(room, changed);
    room.el.rooms.lastElementChild?.getBoundingClientRect();
    times.push(performance.now() - t0);
  }
  return median(times);
}

/**
 * Adds `total` chat lines one at a time, each scrolled into view as the room does, and answers
 * the median milliseconds per line of the first and the last `window` lines, and whether the
 * list scrolls and ends at its last line.
 */
export function chat(total: number, window: number): { firstMs: number; lastMs: number; scrolls: boolean; atEnd: boolean } {
  const room = probeRoom();
  show(room, 'room');
  room.el.messages.replaceChildren();
  const times: number[] = [];
  for (let i = 0; i < total; i++) {
    const t0 = performance.now();
    addMessage(room, NAMES[i % NAMES.length]!, `mensagem ${i}: ${'bla '.repeat(i % 12)}`, i % 5 === 0);
    room.el.messages.lastElementChild!.getBoundingClientRect();
    times.push(performance.now() - t0);
  }
  const list = room.el.messages;
  return {
    firstMs: median(times.slice(0, window)),
    lastMs: median(times.slice(-window)),
    scrolls: list.scrollHeight > list.clientHeight,
    atEnd: Math.abs(list.scrollTop + list.clientHeight - list.scrollHeight) <= 1,
  };
}

function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)]!;
}
