// The dialog convention: a dialog opens modally with its previous result cleared, closes with
// the value of the button that closed it, and the page acts only on "ok". Escape, "Cancelar",
// "Fechar" and a close by the script confirm nothing, whatever an earlier opening did.

export function openDialog(dialog: HTMLDialogElement): void {
  dialog.returnValue = '';
  dialog.showModal();
}

/** Runs `effect` each time the dialog closes confirmed. */
export function onConfirmed(dialog: HTMLDialogElement, effect: () => void): void {
  dialog.addEventListener('close', () => {
    if (dialog.returnValue === 'ok') effect();
  });
}
