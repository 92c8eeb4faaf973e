// The watch-session diary's state: the watch clock and the entries it logged.
import type { WatchClock } from '../social/film/watch-clock';
import type { DiaryEntry } from './diary';

export interface WatchDiary {
  readonly clock: WatchClock;
  /** Entries logged per watch key, until the member has been asked about them. */
  readonly logged: Map<string, DiaryEntry>;
}
