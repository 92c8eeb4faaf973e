// The background lights drift only while someone can enjoy them: in a window that is not the
// active one, or behind a title being watched, each frame of the drift still cost the page's
// engine and the window about a core between them under software drawing.
export function wireStillLights(win: Window): void {
  const body = win.document.body;
  const away = (on: boolean) => () => body.classList.toggle('away', on);
  win.addEventListener('blur', away(true));
  win.addEventListener('focus', away(false));
  body.classList.toggle('away', !win.document.hasFocus());
}
