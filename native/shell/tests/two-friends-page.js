// Run inside the real page by ruvo-e2e, once in each of two programs (two_friends_test.cpp),
// playing a user through the friends dialog, the room panel and an invitation card as clicks
// and typing. window.e2e holds `role`: "asker" or "friend". The friend shows its code, which
// the driver hands to the asker (window.__e2eFromDriver); the asker sends a friend request
// with it, the friend accepts it, the asker creates a room and invites the friend from the
// room panel, and the friend enters the room from the invitation card; the asker stays there
// until the driver says the friend is done. Lines: steps (page-kit.js).
(async () => {
  const names = (list) => [...$(list).querySelectorAll('li')].map((li) => li.querySelector('.f-name')?.textContent);
  const button = (list, label) => [...$(list).querySelectorAll('button')].find((b) => b.textContent === label);
  const notice = () => ($('toast').classList.contains('show') ? $('toast').textContent : '');
  const people = () => [...$('people').children].map((li) => li.textContent.trim()).sort();
  // The driver's lines, in order: the friend's code, then the word that the friend is done.
  const driverLines = [];
  window.__e2eFromDriver = (line) => driverLines.push(line);
  const fromDriver = () => until('the driver', () => driverLines.shift());
  const { role } = window.e2e;

  try {
    await until('the home screen', () => shown('home'));
    $('open-friends').click();
    if (role === 'friend') {
      step('code', await until('the friend code', () => /^[0-9A-Z]{6,}$/.test($('my-friend-code').textContent)
        && $('my-friend-code').textContent));
      (await until('the request', () => names('requests').includes('Ana') && button('requests', 'Aceitar'))).click();
      step('friends', await until('the new friend', () => names('friends').length > 0 && names('friends')));
      $('friends-dialog').close('cancel');
      const card = await until('the invitation card', () => $('invites').querySelector('.invite-card'));
      step('card', card.querySelector('.ic-text').textContent);
      [...card.querySelectorAll('button')].find((b) => b.textContent === 'Entrar').click();
      const code = await until('the room', () => shown('room') && /^[A-Z0-9]{8}$/.test($('room-code').textContent)
        && $('room-code').textContent);
      step('joined', { code, people: await until('the asker', () => people().length === 2 && people()) });
    } else {
      step('listening');  // lines the driver sent before this are lost
      const code = await fromDriver();
      $('friend-code').value = code.toLowerCase();
      $('add-friend').click();
      step('asked', await until('the answer', () => notice()));
      step('friends', await until('the friend accepting', () => names('friends').length > 0 && names('friends')));
      $('friends-dialog').close('cancel');
      $('open-create').click();
      $('create-title').value = 'Sessão dos amigos';
      $('create-go').click();
      const room = await until('the new room', () => shown('room') && /^[A-Z0-9]{8}$/.test($('room-code').textContent)
        && $('room-code').textContent);
      (await until('the friend to invite', () => button('invite-friends', 'Convidar'))).click();
      step('invited', { room, notice: await until('the invitation sent', () => notice().startsWith('Convite') && notice()) });
      step('together', await until('the friend in the room', () => people().length === 2 && people()));
      await fromDriver();  // stays in the room until the friend has seen it too
    }
  } catch (error) {
    step('failure', String(error && error.message || error));
  }
  say('done');
})();
