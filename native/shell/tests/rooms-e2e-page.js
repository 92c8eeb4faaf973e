// Run inside the real page by ruvo-e2e against a real rooms server: the room and profile-image
// commands as the page calls them, the room's socket and the uploaded image under the page's
// own policy. window.e2e (set by rooms_e2e_test.cpp in front of this script) holds `title`
// (unique to the run), `otherRoom` (a room of another user) and `elsewhere` (a loopback server
// that the policy does not name, serving the same image at every path). Each check reports
// one line of JSON.
(async () => {
  const say = (line) => window.webkit.messageHandlers.ruvoE2E.postMessage(line);
  const report = (check, value) => say(JSON.stringify({ check, value }));
  const shell = window.__RUVO_SHELL__;
  const run = (cmd, args) => shell.invoke(cmd, args).catch((error) => ({ refused: String(error) }));
  const { title, otherRoom, elsewhere } = window.e2e;
  const violations = [];
  document.addEventListener('securitypolicyviolation', (e) =>
    violations.push({ directive: e.effectiveDirective, blocked: e.blockedURI }));
  const codes = (reply) => (Array.isArray(reply.rooms) ? reply.rooms.map((r) => r.code) : reply);

  try {
    const created = await run('create_room', { mode: 'group', visibility: 'public', title });
    report('create', created);
    const code = created.code;

    // The ticket's address opens the room's socket from the page; the server welcomes us.
    const ticket = await run('ticket', { code });
    report('ticket', { ok: ticket.ok, room: ticket.room, url: ticket.url });
    const socket = new WebSocket(ticket.url);
    report('socket', await new Promise((resolve) => {
      const clientId = 'e2e000000001';
      socket.onopen = () => socket.send(JSON.stringify({
        v: 1, t: 'hello', id: `${clientId}:1`, d: { protocol: 1, clientId, caps: {} },
      }));
      socket.onmessage = (e) => {
        const frame = JSON.parse(e.data);
        resolve({ type: frame.t, role: frame.d?.you?.role ?? null });
      };
      socket.onerror = () => resolve({ error: true });
    }));

    // The public list shows rooms with someone in them: ours while its socket is open.
    report('list', {
      all: codes(await run('public_rooms', {})),
      search: codes(await run('public_rooms', { q: title.slice(-12) })),
      miss: codes(await run('public_rooms', { q: 'nada-assim-' + title })),
    });

    // A socket to a loopback port the policy does not name never opens.
    report('socket-elsewhere', await new Promise((resolve) => {
      try {
        const socket = new WebSocket(elsewhere.replace('http:', 'ws:') + '/v1/rooms/' + code + '/ws');
        socket.onopen = () => resolve('opened');
        socket.onerror = () => resolve('refused');
        socket.onclose = () => resolve('refused');
      } catch (error) {
        resolve('refused');
      }
    }));

    report('settings-host', await run('room_settings', { code, title: title + ' (nova)', visibility: 'private' }));
    report('list-after-private', codes(await run('public_rooms', {})));
    socket.close();
    report('settings-non-host', await run('room_settings', { code: otherRoom, title: 'tomada' }));
    report('report', await run('report_room', { code: otherRoom, reason: 'spam e2e' }));
    report('ticket-vanished', await run('ticket', { code: 'ZZZZZZZZ' }));

    // The file dialog's pick: its preview loads through the asset scheme; the upload's address
    // loads from the rooms server.
    const loads = (src) => new Promise((resolve) => {
      const image = new Image();
      image.onload = () => resolve(`loaded ${image.naturalWidth}x${image.naturalHeight}`);
      image.onerror = () => resolve('failed');
      image.src = src;
    });
    const picked = await run('pick_profile_image', {});
    report('pick', { ok: picked.ok, error: picked.error, preview: picked.preview && (await loads(picked.preview)) });
    const uploaded = await run('upload_profile_image', { kind: 'avatar' });
    report('upload', { ...uploaded, image: uploaded.url ? await loads(uploaded.url) : null });
    report('upload-again', await run('upload_profile_image', { kind: 'avatar' }));
    // The driver writes text over the picked file; once the preview no longer loads as an
    // image, a new pick and upload send that text, which the server refuses.
    say('swap');
    let swapped = false;
    for (let tries = 0; !swapped && tries < 300; tries++) {
      swapped = (await loads(`${picked.preview}?${tries}`)) === 'failed';
      if (!swapped) await new Promise((r) => setTimeout(r, 100));
    }
    const again = await run('pick_profile_image', {});
    report('not-image', { swapped, pick: again.ok, upload: await run('upload_profile_image', { kind: 'banner' }) });
    const stored = uploaded.url ? new URL(uploaded.url).pathname : '/v1/img/x';
    report('image-elsewhere', await loads(elsewhere + stored));
    report('violations', violations);
  } catch (error) {
    report('failure', String(error && error.stack || error));
  }
  say('done');
})();
