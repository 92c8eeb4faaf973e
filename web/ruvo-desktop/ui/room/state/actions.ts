// The few calls that go back up the screens: leaving a room goes home, a friend's act loads the
// profile that redraws the friends, a diary card opens the dialog that redraws the diary. The
// module that owns each call is below its callers' callers, so it reaches them through this
// record, which init_room fills in, instead of an import that would close a circle.
import type { DiaryEntry } from './diary';

export interface Actions {
  /** The home screen, with a notice when one is given (home). */
  goHome(notice?: string): void;
  /** Loads the social profile again and redraws everything drawn from it (social). */
  refreshSocial(): Promise<void>;
  /** Opens the diary entry dialog; `ask` shows the question asked after a watched title (film). */
  openEntry(entry: DiaryEntry, ask?: boolean): void;
}
