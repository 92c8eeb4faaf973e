// Run inside the real page by ruvo-e2e for the streaming-report benchmark. Says "home" once the
// home screen has been shown for a while (the benchmark measures the memory and answers
// "measured") and "settled" once the streaming view plays a title (answered "go N" once
// measured). Then N times with the title playing and N times with it paused, one report at a
// time: the test hook hands the streaming page a script that fires a media event on the video
// (the native side notes when), the bridge script reports it, and once the report arrives here
// as "hbo-state" this page says "mark" (the native side notes when that arrives).
(async () => {
  const say = (line) => window.webkit.messageHandlers.ruvoE2E.postMessage(line);
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  for (let waited = 0; !window.ruvo && waited < 10000; waited += 20) await sleep(20);
  // Scripts run in the streaming page: id 0 is the pokes', whose results are not read.
  const hboAnswers = new Map();
  window.__e2eHboResult = (id, r) => {
    hboAnswers.get(id)?.(r.error !== undefined ? { error: r.error } : { value: JSON.parse(r.value) });
    hboAnswers.delete(id);
  };
  let nextHboEval = 1;
  const inHbo = (body) =>
    new Promise((resolve) => {
      const id = nextHboEval++;
      hboAnswers.set(id, resolve);
      say('hbo-eval ' + JSON.stringify({ id, body }));
    });

  let answered = null;
  window.__e2eFromDriver = (line) => answered?.(line);
  const measure = (name) =>
    new Promise((resolve) => {
      answered = resolve;
      say(name);
    });

  let latest = null;
  let waiting = null;
  let stateBytes = 0;
  let states = 0;
  window.ruvo.hbo.onState((e) => {
    states++;
    stateBytes += JSON.stringify(e.state).length;
    if (waiting && /:ratechange$/.test(e.state?.kind ?? '')) {
      say('mark');
      const resolve = waiting;
      waiting = null;
      resolve(true);
    }
    latest = e;
  });
  const until = async (test, ms = 60000) => {
    for (const end = performance.now() + ms; performance.now() < end; await sleep(50)) if (latest && test(latest)) return true;
    return false;
  };

  await sleep(1500);
  await measure('home');

  const watch = 'https://play.max.com/video/watch/0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d/11111111-2222-4333-8444-555555555555';
  const opened = await window.ruvo.hbo.open(watch, { x: 0, y: 0, width: 1280, height: 720 });
  if (!opened.ok) throw new Error('hbo_open: ' + JSON.stringify(opened));
  if (!(await until((e) => e.state?.present && e.state.rs >= 3))) throw new Error('the title did not load');
  await window.ruvo.hbo.cmd('play', null);
  if (!(await until((e) => e.state?.present && e.state.paused === false && e.state.t > 0.5))) throw new Error('the title does not play');
  // What the bridge script reports by itself while the title plays.
  const realFrom = [performance.now(), stateBytes];
  await sleep(5000);
  const realBytesPerSecond = ((stateBytes - realFrom[1]) * 1000) / (performance.now() - realFrom[0]);
  const cycles = Number((await measure('settled')).slice(3));

  // One phase with the title playing, one with it paused; the native side's times run on
  // across both, `lost` counts from the first of all.
  // A real change of the rate, by a hair, announced at once: the bridge reports only events that
  // bring news (a tick could carry the rate before the element's own event came), and at most
  // one per 100 ms, so each poke comes a little over that after the last report.
  const poke = `const v = document.querySelector('video');
    v.playbackRate = v.playbackRate === 1 ? 1.0001 : 1;
    v.dispatchEvent(new Event('ratechange'));`;
  const lost = [];
  const phase = async (first) => {
    for (let i = first; i < first + cycles; i++) {
      const arrived = new Promise((resolve) => {
        waiting = resolve;
      });
      say('hbo-eval ' + JSON.stringify({ id: 0, body: poke }));
      if (!(await Promise.race([arrived, sleep(5000).then(() => false)]))) {
        waiting = null;
        lost.push(i);
        say('mark');
      }
      await sleep(110);
    }
  };
  await phase(0);
  window.ruvo.hbo.cmd('pause', null);
  if (!(await until((e) => e.state?.present && e.state.paused === true))) throw new Error('the title does not pause');
  await sleep(2000);
  await phase(cycles);

  // The page's own commands, one after another for 15 s: alone, then while the streaming page
  // floods the program with reports of `bytes` every `everyMs`, or, with `bytes` 0, fires 200
  // "ratechange" events of its own on the video every `everyMs` (the bridge script reports only
  // those that bring news). Halfway the benchmark measures the memory ("flooded NAME", answered
  // "measured").
  const commandsDuring = async (name, bytes, everyMs) => {
    const statesBefore = states;
    if (bytes) {
      const started = await inHbo(`window.__flood = { sent: 0, taken: 0, dropped: 0 };
        const pad = 'x'.repeat(${bytes});
        const timer = setInterval(() => {
          const f = window.__flood;
          if (f.stop) return clearInterval(timer);
          f.sent++;
          window.__RUVO_SHELL__.invoke('hbo_report', { state: { kind: 'tick', present: false, overlay: false, pad } }).then(() => f.taken++, () => f.dropped++);
        }, ${everyMs});`);
      if (started.error) throw new Error('flood: ' + started.error);
    } else if (everyMs) {
      const started = await inHbo(`window.__flood = { sent: 0, taken: 0, dropped: 0 };
        const v = document.querySelector('video');
        const timer = setInterval(() => {
          const f = window.__flood;
          if (f.stop) return clearInterval(timer);
          for (let i = 0; i < 200; i++, f.sent++) v.dispatchEvent(new Event('ratechange'));
        }, ${everyMs});`);
      if (started.error) throw new Error('event flood: ' + started.error);
    }
    const latencies = [];
    let measured = false;
    for (const start = performance.now(); performance.now() - start < 15000;) {
      if (!measured && performance.now() - start > 7500) {
        measured = true;
        await measure('flooded ' + name);
      }
      const asked = performance.now();
      await window.ruvo.config();
      latencies.push(performance.now() - asked);
    }
    const flood = everyMs ? (await inHbo('window.__flood.stop = true; return window.__flood;')).value : null;
    if (flood) flood.reached = states - statesBefore;
    return { name, bytes, everyMs, latencies, flood };
  };
  const floods = [];
  floods.push(await commandsDuring('no flood', 0, 0));
  floods.push(await commandsDuring('reports of 1,000,000 bytes every 50 ms', 1000 * 1000, 50));
  floods.push(await commandsDuring('reports of 60,000 bytes every 43 ms', 60 * 1000, 43));
  window.ruvo.hbo.cmd('play', null);
  if (!(await until((e) => e.state?.present && e.state.paused === false))) throw new Error('the title does not play again');
  floods.push(await commandsDuring('200 "ratechange" events of its own every 10 ms, the title playing', 0, 10));
  say(JSON.stringify({ realBytesPerSecond, floods }));
  say(JSON.stringify({ cycles, lost }));
  say('done');
})().catch((error) => {
  window.webkit.messageHandlers.ruvoE2E.postMessage(JSON.stringify({ error: String(error) }));
  window.webkit.messageHandlers.ruvoE2E.postMessage('done');
});
