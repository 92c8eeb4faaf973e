// The dialog convention: a dialog opens modally with its previous result cleared, closes with
// the value of the button that closed it, and the page acts only on "ok". Escape, "Cancelar",
// "Fechar" and a close by the script confirm nothing, whatever an earlier opening did.
import { raise } from './notice';

export function openDialog(dialog: HTMLDialogElement): void {
  dialog.returnValue = '';
  dialog.showModal();
  // A notice still showing stays above the dialog that opened over it.
  const notice = dialog.ownerDocument.getElementById('toast');
  if (notice?.classList.contains('show')) raise(notice);
}

/** Runs `effect` each time the dialog closes confirmed. */
export function onConfirmed(dialog: HTMLDialogElement, effect: () => void): void {
  dialog.addEventListener('close', () => {
    if (dialog.returnValue === 'ok') effect();
  });
}
