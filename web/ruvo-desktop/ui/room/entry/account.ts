// The entry screen's sign-in and the account menu of the home screen.
import { isObj } from '@ruvo/protocol';
import type { Me } from '@ruvo/bridge';
import type { Room } from '../state/context';
import { openPage } from '../social/film/film';
import { goHome } from '../home/home';
import { isOk, settled } from '../shared/reply';
import { show } from '../shared/screens';
import { openProfile } from '../social/profile';
import { refreshSocial } from '../social/social';
import { explain, failureOf } from '../shared/text';
import { enter } from '../in-room/visit';

export async function signIn(room: Room): Promise<void> {
  const { el } = room;
  el.entryError.textContent = '';
  el.signInHint.hidden = false;
  el.signIn.disabled = true;
  const reply = await settled(() => room.bridge.signIn());
  el.signInHint.hidden = true;
  el.signIn.disabled = false;
  if (!isOk(reply) || !isMe(reply.user)) {
    el.entryError.textContent = explain(failureOf(reply));
    return;
  }
  room.me = reply.user;
  goHome(room);
  void refreshSocial(room);
  const code = await takeJoin(room);
  if (code) enter(room, code);
}

/** The code of a join link that arrived before the page could take it, if any. */
export async function takeJoin(room: Room): Promise<string | null> {
  try {
    const code = await room.bridge.takeJoin();
    return typeof code === 'string' && code !== '' ? code : null;
  } catch {
    return null;
  }
}

export function isMe(value: unknown): value is Me {
  return isObj(value) && typeof value.uid === 'string' && typeof value.name === 'string';
}

export function wireAccount(room: Room): void {
  const { el } = room;
  el.signIn.addEventListener('click', () => void signIn(room));
  const closeMenu = (): void => {
    el.meMenu.hidden = true;
    el.me.setAttribute('aria-expanded', 'false');
  };
  el.me.addEventListener('click', () => {
    el.meMenu.hidden = !el.meMenu.hidden;
    el.me.setAttribute('aria-expanded', String(!el.meMenu.hidden));
  });
  el.openMyPage.addEventListener('click', () => {
    closeMenu();
    openPage(room);
  });
  el.openProfile.addEventListener('click', () => {
    closeMenu();
    openProfile(room);
  });
  el.openApoiar.addEventListener('click', () => {
    closeMenu();
    room.bridge.openSite('apoiar');
  });
  el.openPrivacidade.addEventListener('click', () => {
    closeMenu();
    room.bridge.openSite('privacidade');
  });
  el.signOut.addEventListener('click', async () => {
    try {
      await room.bridge.signOut();
    } catch {
      // Signed out or not, the page forgets the user.
    }
    room.me = null;
    closeMenu();
    show(room, 'entry');
  });
}
