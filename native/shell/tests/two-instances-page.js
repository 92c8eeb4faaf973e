// Run inside the real page by ruvo-e2e, once in each of two programs (two_instances_test.cpp),
// playing a user through the screens as clicks and typing. window.e2e holds `role` ("host" or
// "guest") and `title`, the room's name, unique to the run. The host creates the room; the guest
// finds its code in the public list, joins by typing it, chats, leaves, and is brought back by
// a join link that a second start of its program hands over; the host sees it go and come
// back. Then each says "in-room", the driver ends the rooms server, and each page reports what
// its room shows once it noticed, and whether it had dropped its socket as silent first. Lines:
// steps (page-kit.js).
(async () => {
  const lines = () => [...$('messages').querySelectorAll('li:not(.sys)')].map((li) => li.textContent);
  const people = () => [...$('people').children].map((li) => li.textContent.trim()).sort();
  const chat = (text) => {
    $('chat-text').value = text;
    $('chat-form').requestSubmit();
  };
  const { role, title } = window.e2e;
  // The sockets the page itself closed. A page that heard nothing for its silence limit drops its
  // socket so before it says the room is lost; one that learns of the server's end from the
  // socket's close has none to drop.
  let socketsDropped = 0;
  const closeSocket = WebSocket.prototype.close;
  WebSocket.prototype.close = function (...args) {
    socketsDropped++;
    return closeSocket.apply(this, args);
  };
  // The server went away: the room says so and lists nobody but the member herself, having
  // learned it from the socket's close, not from its silence.
  const serverGone = async () => {
    const droppedBefore = socketsDropped;
    say('in-room');
    const listed = await until('the notice', () => $('toast').textContent === 'Reconectando…'
      && people().length === 1 && people());
    step('server-gone', { people: listed, droppedUnheard: socketsDropped - droppedBefore });
  };

  try {
    await until('the home screen', () => shown('home'));
    if (role === 'host') {
      $('open-create').click();
      $('create-title').value = title;
      document.querySelector('#create-dialog [data-vis="public"]').click();
      $('create-go').click();
      const code = await until('the new room', () => shown('room') && /^[A-Z0-9]{8}$/.test($('room-code').textContent)
        && $('room-code').textContent);
      step('created', code);
      step('together', await until('the guest', () => people().length === 2 && people()));
      await until('the guest\'s line', () => lines().some((l) => l.includes('oi, aqui é a Bia')));
      chat('oi Bia, bem-vinda');
      step('alone', await until('the guest gone', () => people().length === 1 && people()));
      step('heard', await until('the guest back', () => lines().some((l) => l.includes('voltei pelo convite'))
        && lines()));
      await serverGone();
    } else {
      // The host's code, as the public list gives it; typed in lower case with a dash.
      let code = null;
      for (let tries = 0; !code && tries < 600; tries++) {
        const reply = await window.__RUVO_SHELL__.invoke('public_rooms', { q: title });
        code = (reply.rooms ?? []).find((r) => r.title === title)?.code ?? null;
        if (!code) await sleep(100);
      }
      if (!code) throw new Error('the host\'s room never showed in the public list');
      $('open-join').click();
      $('code').value = `${code.slice(0, 4).toLowerCase()}-${code.slice(4).toLowerCase()}`;
      document.querySelector('#join-form button[value="ok"]').click();
      await until('the room', () => shown('room') && $('room-code').textContent === code);
      step('joined', code);
      step('together', await until('the host', () => people().length === 2 && people()));
      chat('oi, aqui é a Bia');
      step('heard', await until('the host\'s answer', () => lines().some((l) => l.includes('bem-vinda'))
        && lines()));

      $('leave').click();
      await until('the home screen again', () => shown('home'));
      say('left');  // the driver now starts the program again with the room's join link
      await until('the room by the link', () => shown('room') && $('room-code').textContent === code);
      step('back', { code, people: await until('both again', () => people().length === 2 && people()) });
      chat('voltei pelo convite');
      await until('the line sent', () => lines().some((l) => l.includes('voltei pelo convite')));
      await serverGone();
    }
  } catch (error) {
    step('failure', String(error && error.message || error));
  }
  say('done');
})();
