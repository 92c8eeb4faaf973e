// Run inside the real page by ruvo-e2e, once in each of two programs (look_e2e_test.cpp).
// window.e2e holds `role` ("ana" or "bia") and `shots`, the folder for snapshots.
// Bia asks Ana to be friends, hosts a live room, invites Ana and chats there, then minimises her
// window. Ana accepts Bia, fills her diary, watchlist, lists and favourites, and goes through
// every screen and dialog at 1280x760 and 720x480 (the crop editor with a picture that the test
// build picks, watching alone): snapshots of each, the computed look of the film cards, the
// rating input and the check boxes, the floors under floating glass, the notice over a dialog,
// the chat's height, the fonts; last, real clicks (by the driver) on the copy buttons. Lines:
// steps (page-kit.js), "screenshot PATH", "resize W H", "click X Y" and "clipboard NAME", which
// the driver answers.
(async () => {
  const { role, shots } = window.e2e;
  const driverLines = [];
  window.__e2eFromDriver = (line) => driverLines.push(line);
  // The driver's first line that begins with `word`.
  const fromDriver = (what, word) =>
    until(what, () => {
      const at = driverLines.findIndex((line) => line.startsWith(word));
      return at >= 0 && driverLines.splice(at, 1)[0];
    });
  const people = (path, body) => window.ruvo.people(path, body);
  const notice = () => ($('toast').classList.contains('show') ? $('toast').textContent : '');
  const button = (root, label) => [...root.querySelectorAll('button')].find((b) => b.textContent === label);
  const box = (el) => el.getBoundingClientRect();
  const css = (el) => getComputedStyle(el);
  const px = (list) => list.split(' ').map(parseFloat);
  const peopleCount = () => $('people').children.length;
  const ANA = 'dev-la1';
  const BIA = 'dev-lb1';
  const title = (key, name) => ({ key: `hbo:${key}`, title: name, art: null, link: null });

  const snapshots = [];
  let size = '1280x760';
  // The window's pixels can lag the page by seconds on a loaded machine, so each snapshot marks
  // the frame it waits for by the colour of the window's top-left pixel, drawn above any dialog,
  // and the driver photographs the window until that colour shows.
  const mark = document.createElement('div');
  mark.popover = 'manual';
  for (const [property, value] of Object.entries({ position: 'fixed', inset: '0 auto auto 0', width: '1px', height: '1px' }))
    mark.style.setProperty(property, value);
  for (const property of ['margin', 'padding', 'border']) mark.style.setProperty(property, '0');
  document.body.append(mark);
  const MARKS = ['#0a0c13', '#0d0f17'];
  let marks = 0;
  const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
  // Fonts and pictures loaded, every transition and one-off animation (a notice's fade, a card's
  // rise) ended (the background's lights drift forever), and the result laid out and painted.
  const settled = async () => {
    await document.fonts.ready;
    await until('the pictures', () => [...document.images].every((img) => img.complete));
    for (;;) {
      const running = document.getAnimations().filter((a) => a.playState === 'running' && a.effect?.getTiming().iterations !== Infinity);
      if (running.length === 0) break;
      await Promise.allSettled(running.map((a) => a.finished));
    }
    await frame();
    await frame();
  };
  // The alpha of the floor painted under each floating surface that a snapshot shows (the
  // account menu, open dialogs, invitation cards): where the engine paints no backdrop blur,
  // the floor alone keeps the text beneath from reading through.
  const floors = {};
  const alphaOf = (colour) => {
    const parts = colour.match(/[\d.]+/g) || [];
    return colour.startsWith('rgba') ? Number(parts[3]) : parts.length >= 3 ? 1 : 0;
  };
  const recordFloors = () => {
    const floating = [...document.querySelectorAll('dialog[open]'), $('me-menu'), ...document.querySelectorAll('.invite-card')];
    for (const el of floating.filter((el) => el.getClientRects().length > 0)) {
      const name = el.id || 'invite-card';
      floors[name] = Math.min(floors[name] ?? 1, alphaOf(css(el).backgroundColor));
    }
  };
  // What a person sees once the screen has settled, taken by the driver from the window.
  const snap = async (name) => {
    await settled();
    recordFloors();
    const colour = MARKS[marks++ % MARKS.length];
    mark.style.setProperty('background', colour);
    if (mark.matches(':popover-open')) mark.hidePopover();
    mark.showPopover();
    await frame();
    say(`screenshot ${shots}/${name}-${size}.png ${colour}`);
    if ((await fromDriver(`screenshot ${name}`, 'shot')) !== 'shot') throw new Error(`no screenshot ${name}`);
    snapshots.push(`${name}-${size}`);
  };
  const resize = async (width, height) => {
    say(`resize ${width} ${height}`);
    await until(`the window at ${width}x${height}`, () => innerWidth === width && innerHeight === height);
    size = `${width}x${height}`;
  };
  const closeDialogs = () => document.querySelectorAll('dialog[open]').forEach((d) => d.close('cancel'));
  const tab = async (name, ready) => {
    document.querySelector(`[data-tab="${name}"]`).click();
    return until(`the ${name} tab`, ready);
  };
  const menuItem = (id) => {
    if ($('me-menu').hidden) $('me').click();
    $(id).click();
  };
  // Until the call answers ok: the other user may not have acted yet.
  const untilOk = async (what, call) => {
    for (let tries = 0; tries < 600; tries++) {
      if ((await call()).ok === true) return;
      await sleep(100);
    }
    throw new Error(`waited in vain for ${what}`);
  };

  const asBia = async () => {
    // Out of the way of Ana's window, which the driver photographs and clicks in.
    say('minimise');
    await untilOk('Ana to be known', () => people('/v1/friends', { uid: ANA }));
    // Friends first: the server keeps only friends as companions of a diary entry.
    await fromDriver('Ana to accept', 'friends');
    const logged = await people('/v1/diary', { ...title('hacks', 'Hacks'), with: [{ uid: ANA, name: 'Ana' }] });
    await people(`/v1/diary/${logged.entry.id}`, {
      rating: 4,
      review: 'A Deborah rouba todas as cenas e o final da temporada é perfeito.',
      spoiler: true,
      liked: true,
    });
    $('open-create').click();
    $('create-title').value = 'Maratona de domingo';
    $('create-go').click();
    const code = await until(
      'the room',
      () => shown('room') && /^[A-Z0-9]{8}$/.test($('room-code').textContent) && $('room-code').textContent,
    );
    step('room', code);
    await untilOk('the invitation', () => people('/v1/invites', { to: ANA, room: code }));
    await until('Ana in the room', () => peopleCount() === 2);
    for (const text of ['Começa às 21h, tragam pipoca! 🍿', 'Quem trouxer o vinho escolhe o episódio 😄🍷']) {
      $('chat-text').value = text;
      $('chat-form').requestSubmit();
      await until('the message back', () => [...$('messages').children].some((li) => li.textContent.includes(text)));
    }
    await fromDriver('the end', 'end');
  };

  const diaryLook = () => {
    const card = $('diary').querySelector('.diary-entry');
    const cover = card.querySelector('.cover.none');
    const body = card.children[1];
    return {
      cover: { width: box(cover).width, height: Math.round(box(cover).height) },
      none: css(cover).backgroundImage,
      textBeside: box(body).left >= box(cover).right && box(body).top < box(cover).bottom,
      stars: css($('diary').querySelector('.stars')).color,
    };
  };
  const spoilerLook = () => {
    const review = $('feed').querySelector('.e-review.spoiler');
    const before = css(review).filter;
    review.click();
    return [before, css(review).filter];
  };

  const ratingLook = () => {
    const stars = $('entry-stars');
    const fill = box(stars.querySelector('.stars-fill'));
    const hits = [...stars.querySelectorAll('.stars-hit button')];
    const width = fill.width / 10;
    const overStars = hits.every((b, i) => {
      const r = box(b);
      return (
        Math.abs(r.left - (fill.left + i * width)) < 1 &&
        Math.abs(r.width - width) < 1 &&
        r.top >= fill.top - 1 &&
        r.bottom <= fill.bottom + 1
      );
    });
    const invisible = hits.every((b) => {
      const s = css(b);
      return s.opacity === '0' && s.borderTopWidth === '0px' && s.paddingLeft === '0px';
    });
    // A click at the middle of each half star, as the engine finds what lies there.
    const values = [];
    for (let i = 0; i < 10; i++) {
      const x = fill.left + (i + 0.5) * width;
      document.elementFromPoint(x, fill.top + fill.height / 2)?.click();
      values.push(stars.getAttribute('aria-valuenow'));
    }
    return { buttons: hits.length, overStars, invisible, values };
  };

  // Whether the element shows whole: no scrolling or clipping box around it cuts it.
  const shownWhole = (el) => {
    const r = box(el);
    for (let a = el.parentElement; a && a !== document.body; a = a.parentElement) {
      const s = css(a);
      if (s.overflowX === 'visible' && s.overflowY === 'visible') continue;
      const b = box(a);
      if (r.top < b.top - 0.5 || r.bottom > b.bottom + 0.5 || r.left < b.left - 0.5 || r.right > b.right + 0.5) return false;
    }
    return true;
  };
  // What the room's panel cuts off of its buttons and rows: the invitation's buttons, the
  // friends to invite, the people, the report link.
  const cutInPanel = () =>
    [$('copy-link'), $('copy-code'), ...$('invite-friends').querySelectorAll('li'), ...$('people').children, $('report')]
      .filter((el) => el.getClientRects().length > 0 && !shownWhole(el))
      .map((el) => el.id || el.textContent);
  const panel = {};
  // The panel's headings that stand over nothing: a heading shows only with something under it.
  const emptyHeadings = () =>
    [...$('room').querySelectorAll('.panel .block')]
      .filter((block) => {
        const heading = block.querySelector('h4');
        if (!heading || heading.getClientRects().length === 0 || css(heading).visibility === 'hidden') return false;
        return ![...block.children].some((el) => el !== heading && el.getClientRects().length > 0 && el.textContent.trim() !== '');
      })
      .map((block) => block.querySelector('h4').textContent);
  // A dialog that shows all it holds without scrolling, its buttons whole.
  const dialogWhole = (dialog) => ({
    fits: dialog.scrollHeight <= dialog.clientHeight + 1,
    buttons: [...dialog.querySelectorAll('.dialog-actions button')].every(shownWhole),
  });
  const dialogs = {};
  // The chat's lines that its list shows only in part: none while they fit, at either size.
  const chatCut = () => {
    const list = $('messages');
    const view = box(list);
    const lines = [...list.children].filter((li) => !li.hidden);
    return {
      lines: lines.length,
      fits: list.scrollHeight <= list.clientHeight,
      cut: lines.filter((li) => box(li).top < view.top - 0.5 || box(li).bottom > view.bottom + 0.5).map((li) => li.textContent),
    };
  };
  const chat = {};
  const pageTop = {};
  const alone = {};

  // The notice shown for as long as the driver's screenshots take, which can pass its 3.2 s on a
  // loaded machine: its class is put back before the engine draws again.
  const holdNotice = () => {
    const toast = $('toast');
    const keep = new MutationObserver(() => toast.classList.contains('show') || toast.classList.add('show'));
    keep.observe(toast, { attributes: true, attributeFilter: ['class'] });
    return () => {
      keep.disconnect();
      toast.classList.remove('show');
    };
  };
  // The brightest pixel of the notice's text as the window shows it (by the driver): the text's
  // light colour when the notice lies above the dialog's backdrop, much darker beneath it. The
  // window's pixels lag the page by a frame or more on a loaded machine, so it is asked again
  // until the notice is drawn bright, for up to 10 s; beneath the backdrop it never gets there.
  const noticeBrightness = async () => {
    const r = box($('toast'));
    let brightest = -1;
    for (let tries = 0; tries < 40 && brightest < 215; tries++) {
      if (tries > 0) await sleep(250);
      say(`brightest ${Math.round(r.left)} ${Math.round(r.top)} ${Math.round(r.width)} ${Math.round(r.height)}`);
      brightest = Number((await fromDriver('the brightness', 'brightest')).split(' ')[1]);
    }
    return brightest;
  };

  // The entry dialog's check boxes as the window shows them: an unchecked box is drawn dark, as
  // the page's fields are, never as the engine's own white square; a checked one in dream.
  const checkBoxesLook = async () => {
    const boxes = [...$('entry-dialog').querySelectorAll('input[type=checkbox]')];
    boxes.forEach((b) => (b.checked = false));
    await settled();
    const brightest = [];
    for (const b of boxes) {
      const r = box(b);
      say(`brightest ${Math.round(r.left)} ${Math.round(r.top)} ${Math.round(r.width)} ${Math.round(r.height)}`);
      brightest.push(Number((await fromDriver('the brightness', 'brightest')).split(' ')[1]));
    }
    boxes[0].checked = true;
    boxes[1].checked = true;
    await settled();
    const checked = { fill: css(boxes[0]).backgroundColor, mark: css(boxes[0]).backgroundImage.startsWith('url(') };
    await snap('diary-entry-checked');
    boxes.forEach((b) => (b.checked = false));
    return { count: boxes.length, brightest, checked };
  };

  const realClick = async (id) => {
    const r = box($(id));
    say(`click ${Math.round(r.left + r.width / 2)} ${Math.round(r.top + r.height / 2)}`);
    if ((await fromDriver('the click', 'clicked')) !== 'clicked') throw new Error(`no click on ${id}`);
  };
  const copies = {};
  const copy = async (id) => {
    $('toast').classList.remove('show');
    await realClick(id);
    copies[id] = await until(`the notice of ${id}`, () => notice());
    say(`clipboard ${id}`);
    await fromDriver('the clipboard read', 'read');
  };

  const asAna = async () => {
    await untilOk("Bia's request", () => people(`/v1/friends/${BIA}/accept`, {}));
    step('friends');
    for (const [key, name, review] of [
      [
        'duna',
        'Duna: Parte Dois',
        { rating: 4.5, review: 'Visualmente absurdo. Aquela cena no deserto muda tudo.', spoiler: true, liked: true },
      ],
      ['succession', 'Succession', { rating: 5, review: 'A melhor série da década, sem discussão.', spoiler: false, liked: true }],
      ['last-of-us', 'The Last of Us', null],
    ]) {
      const logged = await people('/v1/diary', { ...title(key, name), with: key === 'succession' ? [] : [{ uid: BIA, name: 'Bia' }] });
      if (review) await people(`/v1/diary/${logged.entry.id}`, review);
    }
    const watch = [
      title('chernobyl', 'Chernobyl'),
      title('true-detective', 'True Detective'),
      title('euphoria', 'Euphoria'),
      title('the-wire', 'The Wire'),
    ];
    for (const item of watch) await people('/v1/watchlist', { item, on: true });
    const rewatch = [
      'Duna: Parte Dois',
      'Succession',
      'Chernobyl',
      'The Wire',
      'Euphoria',
      'Hacks',
      'The Pitt',
      'Barry',
      'Fleabag',
      'Veep',
      'Sopranos',
      'Girls',
    ].map((n, i) => title(`r${i}`, n));
    await people('/v1/lists', { list: { id: '', title: 'Para rever com a Bia', note: 'Os que a gente sempre comenta.', items: rewatch } });
    await people('/v1/favorites', {
      items: [
        title('succession', 'Succession'),
        title('duna', 'Duna: Parte Dois'),
        title('chernobyl', 'Chernobyl'),
        title('barry', 'Barry'),
      ],
    });
    await fromDriver("Bia's room", 'room');

    for (const [width, height] of [
      [1280, 760],
      [720, 480],
    ]) {
      const first = width === 1280;
      await resize(width, height);
      await until('home', () => shown('home'));
      await tab('rooms', () => $('rooms').querySelector('.room-card'));
      const card = await until('the invitation card', () => $('invites').querySelector('.invite-card'));
      if (first) {
        const [text, enter, dismiss] = [card.querySelector('.ic-text'), button(card, 'Entrar'), card.querySelector('button.icon')];
        const middle = (el) => box(el).top + box(el).height / 2;
        const line = middle(text);
        step('inviteCard', { oneLine: Math.abs(middle(enter) - line) < 4 && Math.abs(middle(dismiss) - line) < 4 });
      }
      await snap('home');
      $('me').click();
      await snap('menu');
      $('me').click();
      await tab('diary', () => $('diary').querySelectorAll('.diary-entry').length === 3);
      await snap('diary');
      const film = first ? diaryLook() : null;
      await tab('watchlist', () => $('watchlist').children.length === 4);
      await snap('watchlist');
      const watchlistColumns = px(css($('watchlist')).gridTemplateColumns);
      await tab('lists', () => $('lists').querySelector('.l-item'));
      await snap('lists');
      const items = $('lists').querySelector('.l-items');
      const listItems = {
        width: box(items.querySelector('.l-item')).width,
        overflowX: css(items).overflowX,
        sideways: items.scrollWidth > items.clientWidth,
      };
      // Room under the titles for the scrollbar, which the engine draws over the content.
      const listClearBelow = box(items).bottom - Math.max(...[...items.children].map((item) => box(item).bottom));
      $('new-list').click();
      await snap('new-list');
      closeDialogs();
      await tab('feed', () => $('feed').querySelector('.e-review'));
      await snap('feed');
      if (first) film.spoiler = spoilerLook();

      $('open-create').click();
      $('create-title').value = 'Sessão da noite';
      await snap('create');
      closeDialogs();
      $('open-join').click();
      $('code').value = 'k7mp-2xq9';
      await snap('join');
      closeDialogs();
      $('open-friends').click();
      await until('the friend', () => $('friends').querySelector('li'));
      await snap('friends');
      if (first) {
        step('friendCode', $('my-friend-code').textContent);
        const row = $('friends').querySelector('li');
        const [face, name] = [row.querySelector('.face'), row.querySelector('.f-name')];
        const add = $('add-friend');
        step('friendRow', { gap: box(name).left - box(face).right, oneLineButton: box(add).height < 2 * parseFloat(css(add).lineHeight) });
        // A code nobody has: the refusal's notice comes while the dialog is open.
        $('friend-code').value = 'ZZZZZZZZ';
        $('add-friend').click();
        await until('a notice over the dialog', () => notice());
        const release = holdNotice();
        step('noticeOverDialog', { brightest: await noticeBrightness() });
        await snap('friends-notice');
        release();
      }
      closeDialogs();

      await tab('diary', () => $('diary').querySelector('.diary-entry'));
      button($('diary'), 'Avaliar').click();
      await until('the entry dialog', () => $('entry-dialog').open);
      if (first) step('rating', ratingLook());
      await snap('diary-entry');
      if (first) step('checkBoxes', await checkBoxesLook());
      closeDialogs();
      // The question after a watched session: the same dialog with "Como foi?" over the title.
      button($('diary'), 'Avaliar').click();
      await until('the entry dialog', () => $('entry-dialog').open);
      $('entry-ask').hidden = false;
      await snap('diary-ask');
      dialogs[`diary-ask-${size}`] = dialogWhole($('entry-dialog'));
      closeDialogs();

      menuItem('open-my-page');
      await until('the page dialog', () => $('page-dialog').open && $('pg-diary').querySelector('.cover'));
      await snap('page');
      // It opens at its top, its banner in view, though its first button lies further down.
      const pageDialog = $('page-dialog');
      pageTop[size] = { scrollTop: pageDialog.scrollTop, bannerShown: box($('pg-banner')).top >= box(pageDialog).top };
      if (first) {
        const pageCover = box($('pg-diary').querySelector('.cover'));
        film.pageCover = { width: pageCover.width, height: Math.round(pageCover.height) };
        film.favColumns = px(css($('pg-favs')).gridTemplateColumns);
        film.watchlistColumns = watchlistColumns;
        film.listItems = listItems;
        film.listClearBelow = listClearBelow;
        step('film', film);
      }
      closeDialogs();
      menuItem('open-profile');
      await until('the profile dialog', () => $('profile-dialog').open);
      await snap('profile');
      // A picture picked (the test build picks it in the file dialog) opens the crop editor over
      // the profile, round for the face and wide for the banner.
      for (const [open, name] of [
        ['pf-avatar', 'crop'],
        ['pf-banner-btn', 'crop-banner'],
      ]) {
        $(open).click();
        await until('the crop dialog', () => $('crop-dialog').open && css($('crop-frame')).backgroundImage.startsWith('url('));
        await snap(name);
        dialogs[`${name}-${size}`] = dialogWhole($('crop-dialog'));
        $('crop-dialog').close('cancel');
      }
      $('delete-account').click();
      await until('the delete dialog', () => $('delete-dialog').open);
      await snap('delete');
      closeDialogs();

      // Bia's room, as a member: from the live list first, then from the invitation card; the
      // report dialog; in the small window, the chat's height.
      if (first) [...$('rooms').querySelectorAll('.room-card')].find((c) => c.textContent.includes('Maratona')).click();
      else button(card, 'Entrar').click();
      await until("Bia's room", () => shown('room') && peopleCount() === 2);
      for (const text of first
        ? ['Chego com a pipoca em 5 minutos!']
        : ['De volta, agora pela janela pequena.', 'Alguém viu o trailer da próxima temporada? 👀']) {
        $('chat-text').value = text;
        $('chat-form').requestSubmit();
        await until('the message back', () => [...$('messages').children].some((li) => li.textContent.includes(text)));
      }
      if (first) await until("Bia's messages", () => $('messages').textContent.includes('vinho'));
      if (first) step('roomCode', $('room-code').textContent);
      await snap('room');
      panel[`member-${size}`] = cutInPanel();
      chat[size] = chatCut();
      if (!first) {
        const messages = $('messages');
        step('chat720', { height: messages.clientHeight, line: parseFloat(css(messages.querySelector('li')).lineHeight) });
      }
      $('report').click();
      await snap('report');
      closeDialogs();
      if (first) {
        const link = await window.ruvo.inviteLink($('room-code').textContent);
        step('inviteLink', link.url);
        await copy('copy-code');
        await copy('copy-link');
      }
      $('leave').click();
      await until('home', () => shown('home'));

      // Her own room, as its host: the settings dialog.
      $('open-create').click();
      $('create-title').value = 'Sessão da Ana';
      $('create-go').click();
      await until('her room', () => shown('room') && !$('settings').hidden && $('invite-friends').querySelector('button'));
      await snap('own-room');
      panel[`host-${size}`] = cutInPanel();
      $('settings').click();
      await snap('settings');
      closeDialogs();
      $('leave').click();
      await until('home', () => shown('home'));

      // Watching alone: the room screen without a room (the service itself is out of reach here).
      $('start-hbo').click();
      await until('the room screen alone', () => shown('room') && $('room-code').textContent === '—');
      await snap('alone');
      // Nothing to copy without a room: the invitation's buttons wait for one.
      const copyButtons = [$('copy-link'), $('copy-code')].filter((b) => b.getClientRects().length > 0).map((b) => b.id);
      alone[size] = { empty: emptyHeadings(), copyButtons };
      $('leave').click();
      await until('home', () => shown('home'));
    }

    await resize(1280, 760);
    $('open-friends').click();
    await copy('copy-friend-code');
    closeDialogs();
    await document.fonts.ready;
    step('fonts', {
      display:
        document.fonts.check('italic 24px "Cormorant Garamond"') &&
        [...document.fonts].some((f) => f.family.includes('Cormorant') && f.status === 'loaded'),
      interface: document.fonts.check('14px Inter') && [...document.fonts].some((f) => f.family.includes('Inter') && f.status === 'loaded'),
    });
    step('copies', copies);
    step('panel', panel);
    step('chat', chat);
    step('pageTop', pageTop);
    step('dialogs', dialogs);
    step('alone', alone);
    step('floors', floors);
    step('backdropFilter', CSS.supports('backdrop-filter', 'blur(1px)'));
    menuItem('sign-out');
    await until('the entry screen', () => shown('entry'));
    await snap('entry');
    await resize(720, 480);
    await snap('entry');
    step('snapshots', snapshots);
  };

  try {
    await until('the home screen', () => shown('home'));
    await (role === 'bia' ? asBia() : asAna());
  } catch (error) {
    step('failure', String((error && error.message) || error));
  }
  say('done');
})();
