// Run inside the real page by ruvo-e2e against the fake streaming site behind the test proxy.
// Each check reports one line of JSON; "screenshot" lines ask the driver to take one.
(async () => {
  const say = (line) => window.webkit.messageHandlers.ruvoE2E.postMessage(line);
  const report = (check, value) => say(JSON.stringify({ check, value }));
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  const outcome = (promise) => promise.then((value) => ({ resolved: value }), (error) => ({ rejected: String(error) }));
  for (let waited = 0; !window.ruvo && waited < 10000; waited += 20) await sleep(20);

  const states = [];
  window.ruvo.hbo.onState((e) => states.push({ at: performance.now(), ...e }));
  const until = async (test, ms = 20000) => {
    for (const end = performance.now() + ms; performance.now() < end; await sleep(50)) {
      const found = states.find(test);
      if (found) return found;
    }
    return null;
  };
  const rect = { x: 100, y: 80, width: 640, height: 360 };
  const site = 'https://play.max.com';

  // A plain page colour outside the streaming view, for the screenshot.
  document.documentElement.style.background = '#00ff00';
  document.body.style.visibility = 'hidden';

  report('cmd-before-open', await outcome(window.__RUVO_SHELL__.invoke('hbo_cmd', { action: 'play', value: null })));
  report('open-elsewhere', await outcome(window.ruvo.hbo.open('https://evil.example/', rect)));
  report('open', await outcome(window.ruvo.hbo.open(`${site}/catalogue`, rect)));
  const catalogue = await until((s) => s.url === `${site}/catalogue`);
  report('catalogue-state', catalogue && { url: catalogue.url, state: catalogue.state });
  await sleep(500);
  say('screenshot shown');
  await sleep(3000);
  window.ruvo.hbo.hide();
  await sleep(500);
  say('screenshot hidden');
  await sleep(3000);
  window.ruvo.hbo.show(rect);

  // A page that tries to leave for another site and for plain http stays where it is.
  const leaveAt = performance.now();
  await window.ruvo.hbo.open(`${site}/test/leave`, rect);
  await sleep(2500);
  const afterLeave = states.filter((s) => s.at > leaveAt + 1500).map((s) => s.url);
  report('leave', { count: afterLeave.length, urls: [...new Set(afterLeave)] });

  const watch = `${site}/video/watch/0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d/11111111-2222-4333-8444-555555555555`;
  report('open-watch', await outcome(window.ruvo.hbo.open(watch, rect)));
  const ready = await until((s) => s.url === watch && s.state.present && s.state.rs >= 3);
  report('watch-state', ready && { kind: ready.state.kind, show: ready.state.show, dur: ready.state.dur });
  const seekAt = performance.now();
  report('seek', await outcome(window.__RUVO_SHELL__.invoke('hbo_cmd', { action: 'seek', value: 42 })));
  const landed = await until((s) => s.at > seekAt && s.state.present && Math.abs(s.state.t - 42) < 1.5, 15000);
  report('seek-landed', landed && { kind: landed.state.kind, t: Math.round(landed.state.t) });
  report('play', await outcome(window.__RUVO_SHELL__.invoke('hbo_cmd', { action: 'play', value: null })));
  const playing = await until((s) => s.at > seekAt && s.state.present && s.state.paused === false && s.state.t > 42.3, 15000);
  report('playing', playing !== null);

  // The page stays responsive while the streaming page plays: command round trips.
  const trips = [];
  for (let i = 0; i < 20; i++) {
    const t0 = performance.now();
    await window.ruvo.config();
    trips.push(performance.now() - t0);
  }
  report('round-trip-max-ms', Math.max(...trips));
  const sinceOpen = states.filter((s) => s.at > seekAt);
  const seconds = (performance.now() - seekAt) / 1000;
  report('reports-per-second', Math.round(sinceOpen.length / seconds));
  say('done');
})().catch((e) => window.webkit.messageHandlers.ruvoE2E.postMessage(JSON.stringify({ check: 'script-error', value: String(e) })));
