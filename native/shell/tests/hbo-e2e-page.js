// Run inside the real page by ruvo-e2e against the fake streaming site behind the test proxy.
// Each check reports one line of JSON; "screenshot NAME" lines ask the driver to take one.
// Waits are for conditions, bounded: a loaded machine may be slow, never wrong.
(async () => {
  const report = (check, value) => say(JSON.stringify({ check, value }));
  const outcome = (promise) => promise.then((value) => ({ resolved: value }), (error) => ({ rejected: String(error) }));
  await pageInterface();

  // A screenshot by the driver; answered once it is taken.
  const shots = new Map();
  window.__e2eFromDriver = (line) => {
    if (line.startsWith('shot ')) shots.get(line.slice(5))?.();
  };
  const screenshot = (name) =>
    new Promise((resolve) => {
      shots.set(name, resolve);
      say('screenshot ' + name);
    });

  const states = [];
  window.ruvo.hbo.onState((e) => states.push({ at: performance.now(), ...e }));
  // The first state that passes `test`, or null after `ms`.
  const untilState = async (test, ms = 60000) => {
    for (const end = performance.now() + ms; ; await sleep(50)) {
      const found = states.find(test);
      if (found || performance.now() > end) return found ?? null;
    }
  };
  const rect = { x: 100, y: 80, width: 640, height: 360 };
  const site = 'https://play.max.com';

  // A plain page colour outside the streaming view, for the screenshot.
  document.documentElement.style.background = '#00ff00';
  document.body.style.visibility = 'hidden';

  report('cmd-before-open', await outcome(window.__RUVO_SHELL__.invoke('hbo_cmd', { action: 'play', value: null })));
  report('open-elsewhere', await outcome(window.ruvo.hbo.open('https://evil.example/', rect)));
  report('open', await outcome(window.ruvo.hbo.open(`${site}/catalogue`, rect)));
  const catalogue = await untilState((s) => s.url === `${site}/catalogue`);
  report('catalogue-state', catalogue && { url: catalogue.url, state: catalogue.state });
  // Drawn once its images are in and two frames have gone by.
  await inHbo(`await Promise.all([...document.images].map((i) => i.decode().catch(() => undefined)));
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));`);
  await screenshot('shown');
  window.ruvo.hbo.hide();
  await screenshot('hidden');
  window.ruvo.hbo.show(rect);

  // A page that tries to leave for another site and for plain http stays where it is.
  const leaveAt = performance.now();
  await window.ruvo.hbo.open(`${site}/test/leave`, rect);
  await untilState((s) => s.at > leaveAt && s.url === `${site}/test/leave`);
  const triedAt = performance.now();
  await inHbo('await new Promise((r) => setTimeout(r, 1200));');
  await sleep(500);
  const afterLeave = states.filter((s) => s.at > triedAt).map((s) => s.url);
  report('leave', { count: afterLeave.length, urls: [...new Set(afterLeave)] });

  // Pop-ups from a click (the hook's script counts as the user's gesture): window.open and a
  // link to a new window open nothing, and the view stays where it is.
  const popup = await inHbo(`const before = location.href;
    const gesture = navigator.userActivation ? navigator.userActivation.isActive : null;
    const opened = window.open('${site}/title/x', '_blank');
    const link = Object.assign(document.createElement('a'), { href: '${site}/title/y', target: '_blank' });
    document.body.append(link);
    link.click();
    await new Promise((r) => setTimeout(r, 1500));
    return { gesture, opened: opened !== null, stayed: location.href === before };`);
  report('popup', popup.value ?? popup);

  // Commands of the page are answered while the streaming page does its worst.
  const answeredWithin = async (calls) => {
    let answered = 0;
    for (let i = 0; i < calls; i++) if (await Promise.race([window.ruvo.config().then(() => true), sleep(10000)])) answered++;
    return answered;
  };

  // A flood of large reports, other commands and forged replies from the streaming page.
  const floodAt = performance.now();
  await window.ruvo.hbo.open(`${site}/test/flood`, rect);
  const answeredInFlood = await answeredWithin(20);
  let flood = null;
  for (const end = performance.now() + 60000; performance.now() < end; await sleep(200)) {
    flood = (await inHbo('return window.__flood ?? null;')).value ?? null;
    if (flood && flood.done && flood.granted + flood.refused === 800) break;
  }
  const flooded = states.filter((s) => s.at > floodAt && s.state && s.state.flood !== undefined);
  report('flood', { ...flood, answered: answeredInFlood, arrived: flooded.length > 0 });

  // A page that reloads itself without end.
  await window.ruvo.hbo.open(`${site}/test/loop`, rect);
  report('loop', { answered: await answeredWithin(20) });

  // A page whose script never returns; the next title opens all the same (the watch page below).
  const busyAt = performance.now();
  await window.ruvo.hbo.open(`${site}/test/busy`, rect);
  const busy = await untilState((s) => s.at > busyAt && s.state && s.state.busy === true);
  report('busy', { spinning: busy !== null, answered: await answeredWithin(20) });
  // What the view reported meanwhile, for a failure's message.
  const sinceBusy = states.filter((s) => s.at > busyAt);
  report('busy-seen', { count: sinceBusy.length, last: sinceBusy.slice(-3).map((s) => ({ url: s.url, state: s.state })) });

  const watch = `${site}/video/watch/0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d/11111111-2222-4333-8444-555555555555`;
  const watchAt = performance.now();
  report('open-watch', await outcome(window.ruvo.hbo.open(watch, rect)));
  const ready = await untilState((s) => s.at > watchAt && s.url === watch && s.state.present && s.state.rs >= 3);
  report('watch-state', ready && { kind: ready.state.kind, show: ready.state.show, dur: ready.state.dur });
  const seekAt = performance.now();
  report('seek', await outcome(window.__RUVO_SHELL__.invoke('hbo_cmd', { action: 'seek', value: 42 })));
  const landed = await untilState((s) => s.at > seekAt && s.state.kind === 'echo:seeked');
  report('seek-landed', landed && { kind: landed.state.kind, t: Math.round(landed.state.t) });
  const playAt = performance.now();
  report('play', await outcome(window.__RUVO_SHELL__.invoke('hbo_cmd', { action: 'play', value: null })));
  const playing = await untilState((s) => s.at > playAt && s.state.present && s.state.paused === false && s.state.t > 42.3);
  report('playing', playing !== null);
  // Read from the element itself: the room's sound plays too, no click needed.
  report('video', (await inHbo(`const v = document.querySelector('video');
    return { paused: v.paused, muted: v.muted, volume: v.volume };`)).value);

  // The page stays responsive while the streaming page plays: its commands are answered.
  let answered = 0;
  for (let i = 0; i < 20; i++) if (await Promise.race([window.ruvo.config().then(() => true), sleep(10000)])) answered++;
  report('round-trips', answered);
  const sinceOpen = states.filter((s) => s.at > seekAt);
  const seconds = (performance.now() - seekAt) / 1000;
  report('reports-per-second', Math.round(sinceOpen.length / seconds));
  say('done');
})().catch((e) => say(JSON.stringify({ check: 'script-error', value: String(e) })));
