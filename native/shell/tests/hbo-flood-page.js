// Run inside the real page by ruvo-e2e against the fake streaming site: the streaming page
// reports ten times a second for a minute (600 reports, each with 200 KB of padding, so that
// keeping them anywhere would show in the memory; the view's budget drops most of them) while the page seeks its title twice a
// second (each seek brings the bridge script's own event reports), then the title is opened
// again as a new document. Before the flood, the same view seeks as often without it, as the
// baseline of the memory. "measure NAME" asks the driver to note the memory and the
// diagnostics file's writes; it answers "measured". The last line of JSON says what arrived.
// Waits are for conditions, bounded: a loaded machine may be slow, never wrong.
(async () => {
  await pageInterface();

  let measured = null;
  window.__e2eFromDriver = (line) => {
    if (line === 'measured') measured?.();
  };
  const measure = (name) =>
    new Promise((resolve) => {
      measured = resolve;
      say('measure ' + name);
    });

  // Counted, never kept: the page must not be what holds the flood.
  const seen = { forged: 0, events: 0, diag: 0, ready: false, playing: false };
  window.ruvo.hbo.onState((e) => {
    const s = e.state ?? {};
    if (s.forged !== undefined) seen.forged++;
    if (/^(event|echo):/.test(s.kind ?? '')) seen.events++;
    if (s.diag !== undefined) seen.diag++;
    seen.ready = Boolean(s.present && s.rs >= 3);
    seen.playing = Boolean(s.present && s.paused === false);
  });
  // Whether `test` passed within `ms`.
  const within = async (test, ms = 60000) => {
    for (const end = performance.now() + ms; performance.now() < end; await sleep(50)) if (test()) return true;
    return false;
  };

  const watch = 'https://play.max.com/video/watch/0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d/11111111-2222-4333-8444-555555555555';
  const rect = { x: 0, y: 0, width: 1280, height: 720 };
  await window.ruvo.hbo.open(watch, rect);
  if (!(await within(() => seen.ready))) throw new Error('the title did not load');
  window.ruvo.hbo.cmd('play', null);
  if (!(await within(() => seen.playing))) throw new Error('the title does not play');

  // The same view without the flood, for as many seeks as the flood's measured part takes (450
  // of its reports, ten a second): what the program grows by on its own.
  await measure('calm');
  for (let seeks = 0; seeks < 90; seeks++) {
    window.ruvo.hbo.cmd('seek', seeks % 2 ? 25 : 5);
    await sleep(500);
  }
  await measure('calm-end');

  // Ten reports a second from the streaming page itself, as a hostile page may send them.
  // Each report's answer is counted: taken, or dropped as over the view's budget.
  const flood = await inHbo(`window.__forged = 0;
    window.__answers = { taken: 0, dropped: 0, started: performance.now(), seconds: 0 };
    const pad = 'x'.repeat(200000);
    const answered = () => {
      const a = window.__answers;
      if (a.taken + a.dropped === 600) a.seconds = (performance.now() - a.started) / 1000;
    };
    const timer = setInterval(() => {
      if (window.__forged === 600) return clearInterval(timer);
      window.__RUVO_SHELL__.invoke('hbo_report', { state: { kind: 'tick', present: false, overlay: false, forged: window.__forged++, pad } }).then(
        () => (window.__answers.taken++, answered()),
        () => (window.__answers.dropped++, answered()),
      );
    }, 100);`);
  if (flood.error) throw new Error('flood: ' + flood.error);
  const forgedSent = async () => (await inHbo('return window.__forged;')).value;

  // Seeks twice a second until the flood is over: the bridge reports each one's media events.
  let seeks = 0;
  let warm = false;
  for (;;) {
    window.ruvo.hbo.cmd('seek', seeks++ % 2 ? 25 : 5);
    await sleep(500);
    const sent = await forgedSent();
    if (!warm && sent >= 150) {
      warm = true;
      await measure('warm');
    }
    if (sent === 600) break;
  }
  let answers = null;
  for (let waited = 0; !(answers = (await inHbo('return window.__answers;')).value).seconds; waited += 100) {
    if (waited > 120000) throw new Error('the flood was not answered');
    await sleep(100);
  }
  const arrived = await within(() => seen.forged === answers.taken);
  await measure('flooded');

  // A new document of the same title: its bridge script sends its diagnostics once more.
  await window.ruvo.hbo.open(watch, rect);
  const again = await within(() => seen.diag === 2);
  await measure('reopened');
  say(
    JSON.stringify({
      check: 'flood',
      value: { forged: seen.forged, ...answers, arrived, seeks, events: seen.events, diag: seen.diag, again },
    }),
  );
  say('done');
})().catch((e) => {
  say(JSON.stringify({ check: 'script-error', value: String(e) }));
  say('done');
});
