// Every element the room module touches, found once at start-up by id. A missing element or
// one of the wrong kind stops the start with its id named, instead of failing later on a click.

type Kind<T extends HTMLElement> = { new (): T; readonly name: string };

export function byId<T extends HTMLElement>(doc: Document, id: string, kind: Kind<T>): T {
  const el = doc.getElementById(id);
  if (!el) throw new Error(`the page has no element #${id}`);
  if (!(el instanceof kind)) throw new Error(`#${id} is a ${el.tagName.toLowerCase()}, not a ${kind.name}`);
  return el;
}

export function findElements(doc: Document) {
  const el = <T extends HTMLElement>(id: string, kind: Kind<T>): T => byId(doc, id, kind);
  const E = HTMLElement;
  const B = HTMLButtonElement;
  const D = HTMLDialogElement;
  const I = HTMLInputElement;
  return {
    ambient: el('ambient', E),
    toast: el('toast', E),
    // Screens.
    entry: el('entry', E),
    home: el('home', E),
    room: el('room', E),
    // Entry.
    signIn: el('sign-in', B),
    signInHint: el('sign-in-hint', E),
    entryError: el('entry-error', E),
    // Home.
    me: el('me', B),
    meMenu: el('me-menu', E),
    meName: el('me-name', E),
    openMyPage: el('open-my-page', B),
    openProfile: el('open-profile', B),
    openApoiar: el('open-apoiar', B),
    openPrivacidade: el('open-privacidade', B),
    signOut: el('sign-out', B),
    search: el('search', I),
    openJoin: el('open-join', B),
    openCreate: el('open-create', B),
    startHbo: el('start-hbo', B),
    panes: {
      rooms: el('tab-rooms', E),
      diary: el('tab-diary', E),
      watchlist: el('tab-watchlist', E),
      lists: el('tab-lists', E),
      feed: el('tab-feed', E),
    },
    rooms: el('rooms', HTMLUListElement),
    roomsEmpty: el('rooms-empty', E),
    // Room.
    leave: el('leave', B),
    change: el('change', B),
    fullscreen: el('fullscreen', B),
    screen: el('screen', E),
    roomTitle: el('room-title', E),
    hboControls: el('hbo-controls', B),
    settings: el('settings', B),
    count: el('count', E),
    nowArt: el('now-art', HTMLImageElement),
    nowTitle: el('now-title', E),
    nowProvider: el('now-provider', E),
    video: el('video', HTMLVideoElement),
    empty: el('empty', E),
    emptyHint: el('empty-hint', E),
    pickHbo: el('pick-hbo', B),
    roomCode: el('room-code', E),
    copyLink: el('copy-link', B),
    copyCode: el('copy-code', B),
    roomVisibility: el('room-visibility', E),
    people: el('people', HTMLUListElement),
    inviteFriends: el('invite-friends', HTMLUListElement),
    messages: el('messages', HTMLOListElement),
    report: el('report', B),
    chatForm: el('chat-form', HTMLFormElement),
    chatText: el('chat-text', I),
    // Dialogs of the home and room screens.
    createDialog: el('create-dialog', D),
    createTitle: el('create-title', I),
    visHint: el('vis-hint', E),
    joinDialog: el('join-dialog', D),
    code: el('code', I),
    settingsDialog: el('settings-dialog', D),
    settingsTitle: el('settings-title', I),
    settingsHint: el('settings-hint', E),
    reportDialog: el('report-dialog', D),
    reportReason: el('report-reason', HTMLTextAreaElement),
    // Friends, invitations and the profile.
    openFriends: el('open-friends', B),
    friendsBadge: el('friends-badge', E),
    friendsDialog: el('friends-dialog', D),
    myFriendCode: el('my-friend-code', E),
    copyFriendCode: el('copy-friend-code', B),
    friendCode: el('friend-code', I),
    addFriend: el('add-friend', B),
    requestsBlock: el('requests-block', E),
    requests: el('requests', HTMLUListElement),
    friends: el('friends', HTMLUListElement),
    friendsEmpty: el('friends-empty', E),
    invites: el('invites', E),
    profileDialog: el('profile-dialog', D),
    pfBanner: el('pf-banner', E),
    pfBannerBtn: el('pf-banner-btn', B),
    pfBannerRm: el('pf-banner-rm', B),
    pfAvatar: el('pf-avatar', B),
    pfName: el('pf-name', I),
    pfHandle: el('pf-handle', I),
    deleteAccount: el('delete-account', B),
    deleteDialog: el('delete-dialog', D),
    cropDialog: el('crop-dialog', D),
    cropTitle: el('crop-title', E),
    cropFrame: el('crop-frame', E),
    cropZoom: el('crop-zoom', I),
    // The film diary, lists, feed and profile pages.
    diaryStats: el('diary-stats', E),
    diary: el('diary', HTMLUListElement),
    diaryEmpty: el('diary-empty', E),
    watchlist: el('watchlist', HTMLUListElement),
    watchlistEmpty: el('watchlist-empty', E),
    lists: el('lists', HTMLUListElement),
    listsEmpty: el('lists-empty', E),
    newList: el('new-list', B),
    feed: el('feed', HTMLUListElement),
    feedEmpty: el('feed-empty', E),
    entryDialog: el('entry-dialog', D),
    entryArt: el('entry-art', HTMLImageElement),
    entryAsk: el('entry-ask', E),
    entryTitle: el('entry-title', E),
    entryMeta: el('entry-meta', E),
    entryStars: el('entry-stars', E),
    entryReview: el('entry-review', HTMLTextAreaElement),
    entrySpoiler: el('entry-spoiler', I),
    entryLiked: el('entry-liked', I),
    entryFav: el('entry-fav', I),
    entryList: el('entry-list', HTMLSelectElement),
    entryRemove: el('entry-remove', B),
    listDialog: el('list-dialog', D),
    listTitle: el('list-title', I),
    listNote: el('list-note', HTMLTextAreaElement),
    pageDialog: el('page-dialog', D),
    pgBanner: el('pg-banner', E),
    pgAvatar: el('pg-avatar', E),
    pgName: el('pg-name', E),
    pgHandle: el('pg-handle', E),
    pgStats: el('pg-stats', E),
    pgFavs: el('pg-favs', HTMLUListElement),
    pgDiary: el('pg-diary', HTMLUListElement),
    pgListsH: el('pg-lists-h', E),
    pgLists: el('pg-lists', HTMLUListElement),
    // The tab buttons and segmented choices are reached by their data attributes.
    tabs: Array.from(doc.querySelectorAll<HTMLButtonElement>('button[data-tab]')),
    visChoices: Array.from(doc.querySelectorAll<HTMLButtonElement>('button[data-vis]')),
    settingsChoices: Array.from(doc.querySelectorAll<HTMLButtonElement>('button[data-svis]')),
  };
}

export type Elements = ReturnType<typeof findElements>;
