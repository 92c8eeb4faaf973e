// The signed-in user's social profile and its dialog. The profile work fills these in; until
// it lands the account button shows the initial and the name from the sign-in.
import type { Room } from './context';

export const SOCIAL_REFRESH_MS = 10000;

export async function refreshSocial(_room: Room): Promise<void> {}

export function openProfile(_room: Room): void {}
