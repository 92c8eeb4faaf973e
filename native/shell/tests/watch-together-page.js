// Run inside the real page by ruvo-e2e, in each of the two programs of a room that watches a
// streaming title together (watch_together_test.cpp, bench/watch-together). The script plays the
// member on the driver's word and tells the driver what the member's streaming player does:
// - every line from the driver is an action {"id", "do", ...}; once its outcome shows, the script
//   answers {"done": id, "value": ...}, or {"failed": id, "error": text};
// - every report of the streaming view that shows a video goes out as
//   {"s": [wall ms at arrival, currentTime, paused, seeking, readyState]}: the video's own state as
//   the bridge read it, never the page's model of it; a new address as {"url": ...}, each
//   notice the page shows as {"notice": text}, and each stall or its end that the page tells the
//   rooms server as {"buffer": [wall ms, "stalled" or "ready"]}.
// Waits are for conditions, bounded only against a hang: a loaded machine may be slow, never wrong.
(async () => {
  const say = (line) => window.webkit.messageHandlers.ruvoE2E.postMessage(line);
  const tell = (value) => say(JSON.stringify(value));
  const $ = (id) => document.getElementById(id);
  const shown = (id) => $(id) && !$(id).hidden;
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  const until = async (what, test, ms = 90000) => {
    for (const end = performance.now() + ms; performance.now() < end; await sleep(50)) {
      const value = test();
      if (value) return value;
    }
    throw new Error(`waited in vain for ${what}`);
  };
  for (let waited = 0; !window.ruvo && waited < 10000; waited += 20) await sleep(20);

  // Script in the streaming view's page, through the test build's hook.
  const answers = new Map();
  let nextEval = 1;
  window.__e2eHboResult = (id, r) => {
    answers.get(id)?.(r);
    answers.delete(id);
  };
  const inHbo = (body) =>
    new Promise((resolve, reject) => {
      const id = nextEval++;
      answers.set(id, (r) => (r.error !== undefined ? reject(new Error(r.error)) : resolve(JSON.parse(r.value))));
      say('hbo-eval ' + JSON.stringify({ id, body }));
    });

  // What this member's page sends the rooms server, by frame type, and the play and pause events
  // of its streaming video, as the bridge reported them.
  const sent = {};
  const got = [];
  const realSend = WebSocket.prototype.send;
  WebSocket.prototype.send = function (data) {
    const frame = typeof data === 'string' ? JSON.parse(data) : {};
    const t = frame.t ?? '?';
    sent[t] = (sent[t] ?? 0) + 1;
    if (t === 'report.buffer') tell({ buffer: [Date.now(), frame.d?.state] });
    // The frames received lately, for a failure's message.
    if (!this.__counted) {
      this.__counted = true;
      this.addEventListener('message', (e) => {
        // A state in brief: its content is long and the same throughout.
        const f = JSON.parse(e.data);
        const p = f.d?.playback;
        got.push(p ? JSON.stringify({ t: f.t, seq: f.d.seq, cause: f.d.cause, ...p, content: undefined }) : String(e.data).slice(0, 300));
        if (got.length > 12) got.shift();
      });
    }
    return realSend.call(this, data);
  };
  const playPauseEvents = { play: 0, pause: 0 };

  let last = null;
  let url = '';
  window.ruvo.hbo.onState((e) => {
    const s = e && e.state;
    if (!s || typeof s.kind !== 'string' || s.kind.startsWith('ruvo:')) return;
    const event = /^(?:event|echo):(play|pause)$/.exec(s.kind);
    if (event) playPauseEvents[event[1]] += 1;
    if (e.url !== url) tell({ url: (url = e.url) });
    last = { url: e.url, ...s };
    if (s.present) tell({ s: [Date.now(), s.t, s.paused, s.seeking, s.rs] });
  });
  new MutationObserver(() => {
    if ($('toast').textContent) tell({ notice: $('toast').textContent });
  }).observe($('toast'), { childList: true, characterData: true, subtree: true });

  const lines = () => [...$('messages').querySelectorAll('li:not(.sys)')].map((li) => li.textContent);
  const people = () => [...$('people').children].map((li) => li.textContent.trim()).sort();
  const roomCode = () => (shown('room') && /^[A-Z0-9]{8}$/.test($('room-code').textContent) ? $('room-code').textContent : null);
  // A key pressed while the streaming view has the focus: its overlay takes it, once it is on.
  // The streaming page that gets the key says whether its overlay is on: the reports cannot, as
  // the page left for a new title still reports for a moment, its overlay on, under the new
  // title's address (a key pressed then went to the new page before its overlay showed, and was
  // lost).
  const key = async (code) => {
    for (const end = performance.now() + 90000; performance.now() < end; await sleep(100)) {
      const at = await inHbo(`if (document.getElementById('ruvo-overlay-host')?.style.display !== 'block') return null;
        window.dispatchEvent(new KeyboardEvent('keydown', { code: ${JSON.stringify(code)}, bubbles: true }));
        return Date.now();`).catch(() => null);
      if (at !== null) return at;
    }
    throw new Error('waited in vain for the overlay');
  };

  // A title's tile in the service's catalogue, clicked once the catalogue shows it.
  const clickTile = (tile) =>
    inHbo(`const tile = () => document.querySelector('[data-testid="${tile}_tileImage"]');
      for (let waited = 0; !tile() && waited < 60000; waited += 50) await new Promise((r) => setTimeout(r, 50));
      tile().click();`);

  // Where the streaming view lies over the page, from the test build, beside the screen area.
  const placement = async () => {
    const view = await new Promise((resolve) => {
      window.__e2eHboBounds = resolve;
      say('hbo-bounds');
    });
    const r = $('screen').getBoundingClientRect();
    const screen = { x: r.left, y: r.top, width: r.width, height: r.height };
    const over = !!view && view.visible && ['x', 'y', 'width', 'height'].every((k) => Math.abs(view[k] - screen[k]) <= 1);
    return { over, view, screen, window: [window.innerWidth, window.innerHeight] };
  };

  // Waits until the streaming view lies over the screen area, as the page placed it.
  const placed = async (what) => {
    for (const end = performance.now() + 90000; performance.now() < end; await sleep(100)) {
      const p = await placement();
      if (p.over) return p;
    }
    throw new Error(`the streaming view never lay over the screen area ${what}: ${JSON.stringify(await placement())}`);
  };

  const actions = {
    home: () => until('the home screen', () => shown('home')),
    // Watching alone: the service's catalogue in the streaming view.
    browse: async () => {
      $('start-hbo').click();
      return until('the catalogue', () => last && last.url && !last.url.includes('/video/watch/') && last.url);
    },
    // A title picked from the catalogue, as a click on its tile; the room made from it, sharing it.
    'open-title': async ({ tile }) => {
      await clickTile(tile);
      const code = await until('the room made from the title', () => document.body.classList.contains('watching') && roomCode());
      return { code, url: last.url };
    },
    room: ({ code }) => until('the room with both', () => roomCode() === code && people().length === 2 && people()),
    key: ({ code }) => key(code),
    // What the overlay's position slider reports when let go at `to` seconds (its shadow root is
    // closed to scripts of the page).
    'overlay-seek': ({ to }) =>
      inHbo(`const at = Date.now();
        await window.__RUVO_SHELL__.invoke('hbo_report', { state: { kind: 'ruvo:seek', present: true, to: ${Number(to)} } });
        return at;`),
    // Intents in quick succession from the overlay, as an impatient member gives them, all from
    // within the streaming page so that each goes out on time: a step is "toggle" (the overlay's
    // Space key) or a position to seek to (what the slider reports when let go there), `gapMs`
    // apart. Answers when the first and the last went out.
    burst: ({ steps, gapMs }) =>
      inHbo(`const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
        while (document.getElementById('ruvo-overlay-host')?.style.display !== 'block') await sleep(50);
        const steps = ${JSON.stringify(steps)};
        const first = Date.now();
        for (const [i, step] of steps.entries()) {
          if (i > 0) await sleep(${Number(gapMs)});
          if (step === 'toggle') window.dispatchEvent(new KeyboardEvent('keydown', { code: 'Space', bubbles: true }));
          else await window.__RUVO_SHELL__.invoke('hbo_report', { state: { kind: 'ruvo:seek', present: true, to: step } });
        }
        return [first, Date.now()];`),
    // Cinema mode by the overlay's key, on or off: answered once the streaming view lies over the
    // screen area again, as the page placed it after the window changed.
    cinema: async ({ on }) => {
      await key('KeyF');
      // The window manager answers the full-screen request in its own time.
      await until('the window', () => document.body.classList.contains('cinema') === on
        && (window.innerWidth === window.screen.width) === on);
      return placed(on ? 'in cinema mode' : 'out of cinema mode');
    },
    placed: () => placed('in the room'),
    // The room's settings dialog, opened and closed: the streaming view steps aside meanwhile.
    'settings-dialog': async () => {
      $('settings').click();
      await until('the dialog', () => $('settings-dialog').open);
      let aside = null;
      for (const end = performance.now() + 90000; !aside && performance.now() < end; await sleep(100)) {
        const p = await placement();
        if (p.view && !p.view.visible) aside = p;
      }
      if (!aside) throw new Error('the streaming view stayed over the dialog');
      $('settings-dialog').close();
      return { aside: true, back: await placed('after the dialog') };
    },
    // Another title, chosen from the service's catalogue with the "Trocar título" button.
    'change-title': async ({ tile }) => {
      $('change').click();
      // The address changes as the catalogue begins to load; its own reports show no video.
      await until('the catalogue', () => $('room').classList.contains('browsing') && last && !last.url.includes('/video/watch/')
        && !last.present);
      await clickTile(tile);
      await until('the title shared', () => !$('room').classList.contains('browsing') && document.body.classList.contains('watching')
        && last.url.includes(tile));
      return last.url;
    },
    // From now on the service ignores clicks on its play/pause button and undoes every bare pause
    // of its video, as a service that will not be paused.
    'refuse-pauses': () =>
      inHbo(`window.fakeService.state.ignoreClicks = true;
        window.fakeService.state.intended = 'play';
        return Date.now();`),
    // Frames sent to the rooms server and play and pause events of the streaming video so far.
    counts: () => ({ sent: { ...sent }, events: { ...playPauseEvents } }),
    // The last frames from the rooms server.
    got: () => got,
    // The streaming video element's own state and what the service's player did.
    video: () =>
      inHbo(`const v = document.querySelector('video');
        const ranges = [...Array(v.buffered.length).keys()].map((i) => [v.buffered.start(i), v.buffered.end(i)]);
        return { t: v.currentTime, paused: v.paused, ended: v.ended, rs: v.readyState, seeking: v.seeking, ranges, service: window.fakeService.state };`),
    // The service's page loads anew, as after an error of its own.
    reload: () => inHbo('setTimeout(() => location.reload(), 0); return Date.now();'),
    chat: ({ text }) => {
      $('chat-text').value = text;
      $('chat-form').requestSubmit();
      return until('the line sent', () => lines().some((l) => l.includes(text)) && lines());
    },
    heard: ({ text }) => until(`the line "${text}"`, () => lines().some((l) => l.includes(text)) && lines()),
    people: ({ count }) => until(`${count} in the room`, () => people().length === count && people()),
    leave: () => {
      $('leave').click();
      return until('the home screen again', () => shown('home'));
    },
    // Closes the window, as the user would.
    quit: () => say('done'),
  };

  let queue = Promise.resolve();
  window.__e2eFromDriver = (line) => {
    const action = JSON.parse(line);
    queue = queue.then(async () => {
      try {
        tell({ done: action.id, value: (await actions[action.do](action)) ?? null });
      } catch (error) {
        tell({ failed: action.id, error: String((error && error.message) || error) });
      }
    });
  };
  tell({ ready: true });
})().catch((e) => window.webkit.messageHandlers.ruvoE2E.postMessage(JSON.stringify({ failed: 0, error: String(e) })));
