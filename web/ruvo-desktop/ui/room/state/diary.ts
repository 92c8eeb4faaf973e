// The film diary's records as the page keeps them: titles, diary entries, lists and film pages.

export interface TitleRef {
  key: string;
  title: string;
  art: string | null;
  link: string | null;
}

export interface Person {
  uid: string;
  name: string;
}

export interface DiaryEntry extends TitleRef {
  id: string;
  at: number;
  with: Person[];
  rating: number | null;
  review: string;
  spoiler: boolean;
  liked: boolean;
  /** Feed entries only: whose entry it is. */
  by?: Person;
}

export interface FilmList {
  id: string;
  title: string;
  note: string;
  items: TitleRef[];
}

export interface FilmStats {
  sessions: number;
  titles: number;
  together: number;
  reviews: number;
  avgRating: number;
}

export interface FilmPage {
  stats: FilmStats;
  diary: DiaryEntry[];
  watchlist: TitleRef[];
  lists: FilmList[];
  favorites: TitleRef[];
}

/** The diary's state: the user's own film page, the feed, and the entry dialog's edit. */
export interface Diary {
  film: FilmPage | null;
  feed: DiaryEntry[];
  editing: DiaryEntry | null;
  rating: number;
  /** What to do with the list that the new-list dialog creates, if anything. */
  listThen: ((list: FilmList | null) => void) | null;
  /**
   * Counts the loads of `film` asked and the changes made to it: a load's answer is drawn only
   * when nothing came after its asking, as an answer that arrives after a save is older than it.
   */
  filmTurn: number;
  /** Counts the feed's loads: only the latest one's answer is drawn. */
  feedTurn: number;
}
