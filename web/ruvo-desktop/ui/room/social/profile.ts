// The profile dialog: name and handle, the banner's removal, and the deletion of the account.
import type { Room } from '../state/context';
import { onConfirmed, openDialog } from '../shared/dialogs';
import { setImg } from '../shared/faces';
import { toast } from '../shared/notice';
import { isOk, settled } from '../shared/reply';
import { show } from '../shared/screens';
import { explain, failureOf } from '../shared/text';
import { filmChanged } from './film/film';

/** How long the notice of a failed or refused profile change stays, in milliseconds. */
const PROFILE_NOTICE_MS = 4000;
const DELETING_NOTICE_MS = 30000;
const DELETED_NOTICE_MS = 6000;

const SAVE_FAILURES: Readonly<Record<string, string>> = {
  'handle-taken': 'Esse @ já está em uso.',
  'bad-handle': '@ com 3 a 20 letras, números, _ ou .',
};

export function openProfile(room: Room): void {
  const { el, social, me } = room;
  el.pfName.value = social?.name ?? me?.name ?? '';
  el.pfHandle.value = social?.handle ?? '';
  openDialog(el.profileDialog);
  // After opening, so that the banner has its size for framing.
  renderProfileImages(room);
}

/** The profile dialog's avatar and banner, while it is open. */
export function renderProfileImages(room: Room): void {
  const { el, social } = room;
  if (!social || !el.profileDialog.open) return;
  setImg(el.pfAvatar, social.avatar, social.avatarPos);
  setImg(el.pfBanner, social.banner, social.bannerPos);
}

/** What the confirmed dialog changes: only fields that are filled in and differ from the profile. */
export function profileChanges(room: Room): Record<string, string> {
  const name = room.el.pfName.value.trim();
  const handle = room.el.pfHandle.value.trim().replace(/^@/, '');
  const body: Record<string, string> = {};
  if (name !== '' && name !== room.social?.name) body.displayName = name;
  if (handle !== '' && handle !== room.social?.handle) body.handle = handle;
  return body;
}

async function saveProfile(room: Room): Promise<void> {
  const body = profileChanges(room);
  if (Object.keys(body).length === 0) return;
  const reply = await settled(() => room.bridge.people('/v1/me/profile', body));
  if (!isOk(reply)) {
    const word = failureOf(reply);
    toast(room, SAVE_FAILURES[word] ?? explain(word), PROFILE_NOTICE_MS);
    return;
  }
  toast(room, 'Perfil salvo');
  void room.actions.refreshSocial();
}

async function removeBanner(room: Room): Promise<void> {
  const reply = await settled(() => room.bridge.people('/v1/me/profile', { banner: null }));
  // A failed removal shows nothing and leaves the banner in place.
  if (!isOk(reply)) return;
  if (room.social) {
    room.social.banner = null;
    room.social.bannerPos = null;
  }
  setImg(room.el.pfBanner, null);
}

async function deleteAccount(room: Room): Promise<void> {
  toast(room, 'Excluindo…', DELETING_NOTICE_MS);
  const reply = await settled(() => room.bridge.deleteAccount());
  if (!isOk(reply)) {
    toast(room, `Não foi possível excluir agora (${failureOf(reply)}). Tente de novo.`, DELETED_NOTICE_MS);
    return;
  }
  room.me = null;
  room.social = null;
  room.diary.film = null;
  filmChanged(room);
  show(room, 'entry');
  toast(room, 'Conta excluída.', DELETED_NOTICE_MS);
}

export function wireProfile(room: Room): void {
  const { el } = room;
  onConfirmed(el.profileDialog, () => void saveProfile(room));
  el.pfBannerRm.addEventListener('click', () => void removeBanner(room));
  el.deleteAccount.addEventListener('click', () => {
    el.profileDialog.close('cancel');
    openDialog(el.deleteDialog);
  });
  onConfirmed(el.deleteDialog, () => void deleteAccount(room));
}
