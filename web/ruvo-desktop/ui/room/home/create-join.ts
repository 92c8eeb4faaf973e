// The dialogs that create a room and join one by its code.
import type { Room } from '../state/context';
import { onConfirmed, openDialog } from '../shared/dialogs';
import { HOME_NOTICE_MS } from './home';
import { toast } from '../shared/notice';
import { isOk, settled } from '../shared/reply';
import { explain, failureOf } from '../shared/text';
import { enter } from '../in-room/visit';

export const VIS_HINTS: Readonly<Record<string, string>> = { public: 'Aparece na lista de salas.', private: 'Só com o código.' };

export function openCreate(room: Room): void {
  const { el } = room;
  el.createTitle.value = '';
  el.createTitle.placeholder = `Sala de ${room.me?.name ?? 'você'}`;
  openDialog(el.createDialog);
}

/** A typed code made a room code: upper case, letters and digits only. Null unless 8 remain. */
export function normaliseCode(typed: string): string | null {
  const code = typed.toUpperCase().replace(/[^A-Z0-9]/g, '');
  return code.length === 8 ? code : null;
}

async function createConfirmed(room: Room): Promise<void> {
  const title = room.el.createTitle.value.trim();
  const reply = await settled(() => room.bridge.createRoom('intimate', room.createVisibility, title));
  if (isOk(reply) && typeof reply.code === 'string') enter(room, reply.code);
  else toast(room, explain(failureOf(reply)), HOME_NOTICE_MS);
}

export function wireCreateJoin(room: Room): void {
  const { el } = room;
  el.openCreate.addEventListener('click', () => openCreate(room));
  for (const button of el.visChoices) {
    button.addEventListener('click', () => {
      room.createVisibility = button.dataset.vis ?? 'public';
      for (const other of el.visChoices) {
        const on = other === button;
        other.classList.toggle('on', on);
        other.setAttribute('aria-pressed', String(on));
      }
      el.visHint.textContent = room.createVisibility === 'public' ? VIS_HINTS.public! : VIS_HINTS.private!;
    });
  }
  onConfirmed(el.createDialog, () => void createConfirmed(room));

  el.openJoin.addEventListener('click', () => {
    el.code.value = '';
    openDialog(el.joinDialog);
  });
  onConfirmed(el.joinDialog, () => {
    const code = normaliseCode(el.code.value);
    if (code) enter(room, code);
    else toast(room, 'O código tem 8 caracteres.');
  });
}
