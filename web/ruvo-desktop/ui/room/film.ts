// The film diary, watchlist, lists, feed and profile pages. Their loading and drawing belong
// to the film-diary work; until it lands these tabs keep their empty panes.
import type { Room } from './context';

export async function loadFilm(_room: Room): Promise<void> {}

export async function loadFeed(_room: Room): Promise<void> {}

/** Opens a user's page; without a uid the signed-in user's own. */
export function openPage(_room: Room, _uid?: string): void {}
