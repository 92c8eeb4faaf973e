// Run inside the real page by ruvo-e2e against the fake streaming site, whose page then turns
// hostile: a report of 4 MB with diagnostics every 50 ms, with a small one with diagnostics
// between each two, while the page makes its own calls one after another; then one report of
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
  window.ruvo.hbo.onState(() => reports++);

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
  // The page's own calls while the flood runs: how many were answered before it ended.
  let answered = 0;
  let slowest = 0;
  for (let i = 0; i < 20; i++) {
    const asked = performance.now();
    await window.ruvo.config();
    slowest = Math.max(slowest, performance.now() - asked);
    answered++;
  }
  const floodDone = async () => (await inHbo('return window.__hostile.done;')).value;
  const floodOver = await floodDone();
  for (let waited = 0; !(await floodDone()); waited += 100) {
    if (waited > 120000) throw new Error('the flood did not end');
    await sleep(100);
  }
  await note('flooded');

  await note('before-huge');
  const huge = await inHbo(`const answers = [];
    for (const mib of [16, 64]) {
      const pad = 'x'.repeat(mib * 1024 * 1024);
      answers.push(await window.__RUVO_SHELL__.invoke('hbo_report', { state: { kind: 'tick', pad } }).then(() => 'taken', String));
    }
    return answers;`);
  await note('after-huge');
  say(JSON.stringify({ check: 'hostile', value: { answered, floodOverFirst: floodOver, slowest, huge: huge.value ?? huge } }));
  say('done');
})().catch((e) => {
  say(JSON.stringify({ check: 'script-error', value: String(e) }));
  say('done');
});
