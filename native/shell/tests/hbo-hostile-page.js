// Run inside the real page by ruvo-e2e against the fake streaming site, whose page then turns
// hostile: a report of 4 MB with diagnostics every 50 ms, with a small one with diagnostics
// between each two, while the page makes its own calls one after another; then reports just
// under the size bound every 50 ms, again while the page makes its calls; then one report of
// 16 MB and one of 64 MB. "note NAME" asks the driver to note the program's processes or memory;
// it answers "noted". The last line of JSON says what the page saw.
// Waits are for conditions, bounded: a loaded machine may be slow, never wrong.
(async () => {
  await pageInterface();

  let noted = null;
  window.__e2eFromDriver = (line) => {
    if (line === 'noted') noted?.();
  };
  const note = (name) =>
    new Promise((resolve) => {
      noted = resolve;
      say('note ' + name);
    });

  let reports = 0;
  let nearBound = 0;
  window.ruvo.hbo.onState((e) => {
    reports++;
    if (e.state?.near !== undefined) nearBound++;
  });

  // The program's processes before the streaming view has one of its own.
  await note('baseline');
  await window.ruvo.hbo.open('https://play.max.com/catalogue', { x: 0, y: 0, width: 1280, height: 720 });
  await until('a report of the streaming page', () => reports > 0);

  const started = await inHbo(`window.__hostile = { sent: 0, done: false };
    const big = { testids: ['x'.repeat(4 * 1024 * 1024)] };
    const small = { testids: ['small'] };
    const report = (diag) =>
      window.__RUVO_SHELL__.invoke('hbo_report', { state: { kind: 'tick', present: false, overlay: false, diag } }).catch(() => undefined);
    const timer = setInterval(() => {
      if (window.__hostile.sent === 100) {
        clearInterval(timer);
        window.__hostile.done = true;
        return;
      }
      window.__hostile.sent++;
      report(window.__hostile.sent % 2 ? big : small);
    }, 50);`);
  if (started.error) throw new Error('flood: ' + started.error);
  // The page's own calls while a flood runs: how many were answered before it ended.
  const callsDuring = async (over) => {
    let answered = 0;
    let slowest = 0;
    for (let i = 0; i < 20; i++) {
      const asked = performance.now();
      await window.ruvo.config();
      slowest = Math.max(slowest, performance.now() - asked);
      answered++;
    }
    const floodOver = await over();
    for (let waited = 0; !(await over()); waited += 100) {
      if (waited > 120000) throw new Error('the flood did not end');
      await sleep(100);
    }
    return { answered, floodOver, slowest };
  };
  const { answered, floodOver, slowest } = await callsDuring(async () => (await inHbo('return window.__hostile.done;')).value);
  await note('flooded');

  // Reports just under the size bound, twenty a second: each taken is counted as it is answered.
  const near = await inHbo(`window.__near = { sent: 0, taken: 0, dropped: 0, settled: 0, started: performance.now(), seconds: 0 };
    const pad = 'x'.repeat(1000 * 1000);
    const timer = setInterval(() => {
      const n = window.__near;
      if (n.sent === 100) return clearInterval(timer);
      window.__RUVO_SHELL__.invoke('hbo_report', { state: { kind: 'tick', present: false, overlay: false, near: n.sent++, pad } }).then(
        () => n.taken++,
        () => n.dropped++,
      ).finally(() => {
        if (++n.settled === 100) n.seconds = (performance.now() - n.started) / 1000;
      });
    }, 50);`);
  if (near.error) throw new Error('near-bound flood: ' + near.error);
  const nearCalls = await callsDuring(async () => (await inHbo('return window.__near.sent === 100;')).value);
  let nearFlood = null;
  for (let waited = 0; !(nearFlood = (await inHbo('return window.__near;')).value).seconds; waited += 100) {
    if (waited > 120000) throw new Error('the near-bound reports did not settle');
    await sleep(100);
  }

  await note('before-huge');
  const huge = await inHbo(`const answers = [];
    for (const mib of [16, 64]) {
      const pad = 'x'.repeat(mib * 1024 * 1024);
      answers.push(await window.__RUVO_SHELL__.invoke('hbo_report', { state: { kind: 'tick', pad } }).then(() => 'taken', String));
    }
    return answers;`);
  await note('after-huge');
  // Every report taken reaches the page: wait for those still on their way.
  for (let waited = 0; nearBound < nearFlood.taken && waited < 30000; waited += 50) await sleep(50);
  say(
    JSON.stringify({
      check: 'hostile',
      value: {
        answered,
        floodOverFirst: floodOver,
        slowest,
        huge: huge.value ?? huge,
        near: { ...nearCalls, ...nearFlood, arrived: nearBound },
      },
    }),
  );
  say('done');
})().catch((e) => {
  say(JSON.stringify({ check: 'script-error', value: String(e) }));
  say('done');
});
