// The room's own controls: leaving, the settings dialog (host), the report dialog (members)
// and the buttons that copy the code and the invite link.
import { isObj } from '@ruvo/protocol';
import type { Room } from '../state/context';
import { onConfirmed, openDialog } from '../shared/dialogs';
import { toast } from '../shared/notice';
import { showRoomMeta } from './room-view';
import { explain, failureOf } from '../shared/text';
import { leaveRoom } from './visit';

const SETTINGS_HINTS: Readonly<Record<string, string>> = {
  public: 'Aparece na lista de salas.',
  private: 'Só com o código ou convite.',
};

function paintSettingsVis(room: Room): void {
  for (const button of room.el.settingsChoices) {
    const on = button.dataset.svis === room.settingsVis;
    button.classList.toggle('on', on);
    button.setAttribute('aria-pressed', String(on));
  }
  room.el.settingsHint.textContent = room.settingsVis === 'public' ? SETTINGS_HINTS.public! : SETTINGS_HINTS.private!;
}

/** A command's reply, or the failure of a refused call in the same shape. */
async function reply(call: () => Promise<unknown>): Promise<Record<string, unknown>> {
  try {
    const value = await call();
    return isObj(value) ? value : { ok: false, error: 'http' };
  } catch (e) {
    return { ok: false, error: failureOf(e) };
  }
}

async function saveSettings(room: Room): Promise<void> {
  const code = room.visit?.code ?? '';
  if (code === '') return;
  const title = room.el.settingsTitle.value.trim();
  const answer = await reply(() =>
    room.bridge.roomSettings(code, { title: title === '' ? undefined : title, visibility: room.settingsVis }),
  );
  if (answer.ok !== true) return toast(room, explain(failureOf(answer)));
  showRoomMeta(room, answer.title, answer.visibility);
  toast(room, 'Sala atualizada');
}

async function sendReport(room: Room): Promise<void> {
  const code = room.visit?.code ?? '';
  const answer = await reply(() => room.bridge.report(code, room.el.reportReason.value));
  toast(room, answer.ok === true ? 'Denúncia enviada' : explain(failureOf(answer)));
}

/** Writes the text to the clipboard, then the notice `done`, or `refused` when the clipboard refuses. */
async function copy(room: Room, text: string, done: string, refused: string): Promise<void> {
  try {
    await room.env.copy(text);
    toast(room, done);
  } catch {
    toast(room, refused);
  }
}

function copyCode(room: Room): Promise<void> {
  const code = room.visit?.code ?? '';
  return copy(room, code, 'Código copiado', `Código: ${code}`);
}

// The link asked for as the room opened is written within the click; only while it has not come
// is it asked for now, and the clipboard may then refuse the late write.
async function copyLink(room: Room): Promise<void> {
  const known = room.visit?.inviteLink;
  if (known) return copy(room, known, 'Link copiado', known);
  const answer = await reply(() => room.bridge.inviteLink(room.visit?.code ?? ''));
  if (answer.ok !== true || typeof answer.url !== 'string') return;
  return copy(room, answer.url, 'Link copiado', answer.url);
}

export function wireRoomControls(room: Room): void {
  const { el } = room;
  el.leave.addEventListener('click', () => leaveRoom(room));
  el.settings.addEventListener('click', () => {
    el.settingsTitle.value = el.roomTitle.textContent ?? '';
    room.settingsVis = room.roomVisibility;
    paintSettingsVis(room);
    openDialog(el.settingsDialog);
  });
  for (const button of el.settingsChoices) {
    button.addEventListener('click', () => {
      room.settingsVis = button.dataset.svis ?? 'private';
      paintSettingsVis(room);
    });
  }
  onConfirmed(el.settingsDialog, () => void saveSettings(room));
  el.report.addEventListener('click', () => {
    el.reportReason.value = '';
    openDialog(el.reportDialog);
  });
  onConfirmed(el.reportDialog, () => void sendReport(room));
  el.copyCode.addEventListener('click', () => void copyCode(room));
  el.copyLink.addEventListener('click', () => void copyLink(room));
}
