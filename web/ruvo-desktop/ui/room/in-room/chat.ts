// The room's chat: a message leaves through the sync client and shows only when the server
// sends it back.
import { toast } from '../shared/notice';
import type { Room } from '../state/context';

/** The rooms server's own words for a member who sends too fast. */
const TOO_FAST = 'Muitas mensagens; espere um pouco.';

/**
 * Lines the chat keeps laid out while it follows its newest line. Older lines stay in the list,
 * hidden, and come back a batch at a time when the user scrolls to the top: the list's layout
 * walks every line it shows, so a chat of thousands would otherwise cost each new line more.
 */
export const CHAT_LINES_SHOWN = 200;

/** Lines the chat keeps at all: a room that chats for hours must not fill the page's memory. */
export const CHAT_LINES_KEPT = 5000;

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
  const list = room.el.messages;
  list.append(li);
  if (list.childElementCount > CHAT_LINES_KEPT) list.firstElementChild!.remove();
  const count = list.childElementCount;
  // Once in a batch, hide the lines before the newest batch: between two, at most two batches show.
  if (count % CHAT_LINES_SHOWN === 0) {
    let line = list.children[count - CHAT_LINES_SHOWN - 1] as HTMLElement | undefined | null;
    while (line && !line.hidden) {
      line.hidden = true;
      line = line.previousElementSibling as HTMLElement | null;
    }
  }
  li.scrollIntoView({ block: 'end' });
}

/** Shows the batch of hidden lines above the first one shown, keeping the view on what it showed. */
function revealOlder(list: HTMLOListElement): void {
  let first = list.firstElementChild as HTMLElement | null;
  while (first?.hidden) first = first.nextElementSibling as HTMLElement | null;
  const older: HTMLElement[] = [];
  for (let line = first?.previousElementSibling; line && older.length < CHAT_LINES_SHOWN; line = line.previousElementSibling) {
    older.push(line as HTMLElement);
  }
  if (older.length === 0) return;
  const height = list.scrollHeight;
  for (const line of older) line.hidden = false;
  list.scrollTop += list.scrollHeight - height;
}

export function wireChat(room: Room): void {
  const { el } = room;
  el.messages.addEventListener('scroll', () => {
    if (el.messages.scrollTop < el.messages.clientHeight) revealOlder(el.messages);
  });
  el.chatForm.addEventListener('submit', (e) => {
    e.preventDefault();
    const text = el.chatText.value;
    if (text.trim() === '' || !room.visit) return;
    // Faster than the room takes messages: the text stays, to be sent again in a moment.
    if (!room.visit.sync.chat(text)) return toast(room, TOO_FAST);
    el.chatText.value = '';
  });
}
