// Run inside the real page by ruvo-e2e (room-video.test.ts): a picked video played through a room
// by the page's own video element, player and sync client. window.e2e (set in front of this
// script) holds `code` (a room of this user) and `rounds`. A second socket of the script plays
// another member who plays, then pauses, seeks while paused and plays again, round after round;
// the page's room follows. What is done to the element and what it answers is counted and, for
// each round, listed in order. Each finding is one line of JSON.
(async () => {
  const say = (line) => window.webkit.messageHandlers.ruvoE2E.postMessage(line);
  const tell = (value) => say(JSON.stringify(value));
  const $ = (id) => document.getElementById(id);
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  const until = async (what, test, ms = 30000) => {
    for (const end = performance.now() + ms; performance.now() < end; await sleep(20)) if (test()) return true;
    throw new Error(`waited in vain for ${what}`);
  };
  const { code, rounds } = window.e2e;
  const RUN_ON_BOUND_MS = 60000;
  for (let waited = 0; !window.ruvo && waited < 10000; waited += 20) await sleep(20);
  await until('the home screen', () => !$('home').hidden);
  const shell = window.__RUVO_SHELL__;
  const el = $('video');

  // What is done to the element and what it says, counted.
  const counts = {};
  /** When the page first played the element after the other member's play, by the page's clock. */
  let playedAt = null;
  /** The position the element last ran from: the paused seek's target, or a position set since the play. */
  let from = null;
  let timeline = null;
  let timelineFrom = 0;
  const count = (what) => {
    counts[what] = (counts[what] ?? 0) + 1;
    if (timeline && timeline.length < 60)
      timeline.push(
        `${Math.round(performance.now() - timelineFrom)} ${what} t${el.currentTime.toFixed(2)}${el.paused ? 'p' : ''}${el.readyState}`,
      );
  };
  const watch = (el) => {
    const proto = HTMLMediaElement.prototype;
    for (const prop of ['currentTime', 'playbackRate']) {
      const d = Object.getOwnPropertyDescriptor(proto, prop);
      Object.defineProperty(el, prop, {
        configurable: true,
        get() {
          return d.get.call(this);
        },
        set(v) {
          count(`set ${prop}`);
          if (prop === 'currentTime' && Math.abs(v - d.get.call(this)) < 0.01) count('reseek');
          if (prop === 'currentTime' && playedAt !== null) from = { t: v, at: performance.now() };
          d.set.call(this, v);
        },
      });
    }
    for (const m of ['play', 'pause', 'load']) {
      const f = proto[m];
      el[m] = function (...a) {
        if (m === 'play' && playedAt === null) playedAt = performance.now();
        count(`${m}()`);
        return f.apply(this, a);
      };
    }
    for (const e of ['loadstart', 'loadedmetadata', 'canplay', 'playing', 'waiting', 'seeking', 'seeked', 'stalled', 'ratechange'])
      el.addEventListener(e, () => count(e));
  };
  const notices = [];
  new MutationObserver(
    () => $('toast').textContent && (notices.push($('toast').textContent), count(`notice ${$('toast').textContent}`)),
  ).observe($('toast'), {
    childList: true,
    characterData: true,
    subtree: true,
  });

  const picked = await shell.invoke('open_video');
  watch(el);
  const srcAt = performance.now();
  el.src = picked.url;
  await until('the metadata', () => el.readyState >= 1, 20000);
  tell({ metadataMs: Math.round(performance.now() - srcAt) });

  // The other member, on a socket of its own.
  $('open-join').click();
  $('code').value = code;
  $('join-form').requestSubmit($('join-form').querySelector('button[value="ok"]'));
  await until('the room', () => !$('room').hidden && $('room-code').textContent === code);
  const ticket = await shell.invoke('ticket', { code });
  const ws = new WebSocket(ticket.url);
  const clientId = 'e2e0000000b2';
  let n = 0;
  let version = 0;
  let welcomed = false;
  const send = (t, d) => ws.send(JSON.stringify({ v: 1, t, id: `${clientId}:${++n}`, d }));
  ws.onmessage = (e) => {
    const f = JSON.parse(e.data);
    if (f.t === 'welcome') welcomed = true;
    if (f.t === 'denied' || f.t === 'error') count(`${f.t} ${JSON.stringify(f.d)}`);
    if (f.d && f.d.playback) version = f.d.playback.version;
  };
  await new Promise((r) => (ws.onopen = r));
  send('hello', { protocol: 1, clientId, caps: { rate: true, seekLatencyMs: 150, positionAccuracyMs: 20, bufferEvents: true } });
  await until('the welcome', () => welcomed);
  await sleep(1500);
  const act = {
    play: () => send('intent.play', { atMediaTime: el.currentTime, baseVersion: version }),
    pause: () => send('intent.pause', { atMediaTime: el.currentTime, baseVersion: version }),
    seek: (to) => send('intent.seek', { toMediaTime: to, baseVersion: version }),
  };

  const rateOver = async (ms) => {
    const t0 = el.currentTime;
    const w0 = performance.now();
    await sleep(ms);
    return (el.currentTime - t0) / ((performance.now() - w0) / 1000);
  };
  const snapshot = () => ({ t: +el.currentTime.toFixed(2), paused: el.paused, rs: el.readyState, rate: el.playbackRate });

  timeline = [];
  timelineFrom = performance.now();
  act.play();
  const started = performance.now();
  await until('the start', () => el.currentTime > 0.2, 15000).catch(() => {});
  tell({ startMs: Math.round(performance.now() - started), ...snapshot() });
  tell({ rateAfterStart: +(await rateOver(4000)).toFixed(2), counts: { ...counts }, ...snapshot(), timeline });

  for (let i = 0; i < rounds; i++) {
    const before = { ...counts };
    timeline = [];
    timelineFrom = performance.now();
    act.pause();
    await until('the pause', () => el.paused, 5000).catch(() => {});
    await sleep(700);
    // Each far from where the video stands after the round before.
    const target = [3, 12, 5, 14, 7][i % 5];
    act.seek(target);
    await until('the paused seek', () => el.paused && !el.seeking && Math.abs(el.currentTime - target) < 0.3, 5000).catch(() => {});
    await sleep(500);
    playedAt = null;
    from = { t: target, at: 0 };
    act.play();
    const playAt = performance.now();
    const samples = [];
    let ranOnMs = null;
    let movedMs = null;
    // From the page's play to the instant the media began to run, told by how far it has run
    // when first seen moving: a loaded machine delays this script's looks, not the media.
    let startedMs = null;
    // Bounded only against a hang: a loaded machine makes a round slower, never wrong.
    while (performance.now() - playAt < RUN_ON_BOUND_MS) {
      if (movedMs === null && el.currentTime > from.t + 0.05 && !el.seeking) {
        movedMs = Math.round(performance.now() - playAt);
        const ranSince = Math.max(from.at, performance.now() - ((el.currentTime - from.t) * 1000) / el.playbackRate);
        startedMs = playedAt === null ? null : Math.round(ranSince - playedAt);
      }
      if (el.currentTime > target + 0.5) {
        ranOnMs = Math.round(performance.now() - playAt);
        break;
      }
      if (samples.length < 40)
        samples.push(`${Math.round(performance.now() - playAt)}:${el.currentTime.toFixed(2)}${el.paused ? 'p' : ''}${el.readyState}`);
      await sleep(50);
    }
    const rate = ranOnMs === null ? null : +(await rateOver(3000)).toFixed(2);
    const done = {};
    for (const k of Object.keys(counts)) if (counts[k] !== before[k]) done[k] = counts[k] - (before[k] ?? 0);
    tell({
      round: i,
      target,
      movedMs,
      startedMs,
      ranOnMs,
      rate,
      ...snapshot(),
      done,
      timeline,
      samples: ranOnMs === null ? samples : undefined,
    });
  }
  tell({ notices });
  say('done');
})().catch((e) => {
  window.webkit.messageHandlers.ruvoE2E.postMessage(JSON.stringify({ failed: String((e && e.stack) || e) }));
  window.webkit.messageHandlers.ruvoE2E.postMessage('done');
});
