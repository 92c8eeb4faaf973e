// The room's chat: a message leaves through the sync client and shows only when the server
// sends it back.
import type { Room } from './context';

export function addMessage(room: Room, name: string, text: string, mine: boolean): void {
  const doc = room.doc;
  const li = doc.createElement('li');
  const who = doc.createElement('b');
  who.textContent = mine ? 'você' : name;
  li.append(who, doc.createTextNode(text));
  append(room, li);
}

export function addSystem(room: Room, text: string): void {
  const li = room.doc.createElement('li');
  li.className = 'sys';
  li.textContent = text;
  append(room, li);
}

function append(room: Room, li: HTMLLIElement): void {
  room.el.messages.append(li);
  li.scrollIntoView({ block: 'end' });
}

export function wireChat(room: Room): void {
  const { el } = room;
  el.chatForm.addEventListener('submit', (e) => {
    e.preventDefault();
    const text = el.chatText.value;
    if (text.trim() === '' || !room.visit) return;
    room.visit.sync.chat(text);
    el.chatText.value = '';
  });
}
