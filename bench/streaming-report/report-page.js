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
  window.__e2eHboResult = () => undefined;

  let answered = null;
  window.__e2eFromDriver = (line) => answered?.(line);
  const measure = (name) =>
    new Promise((resolve) => {
      answered = resolve;
      say(name);
    });

  let latest = null;
  let waiting = null;
  window.ruvo.hbo.onState((e) => {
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
  await sleep(2000);
  const cycles = Number((await measure('settled')).slice(3));

  // One phase with the title playing, one with it paused; the native side's times run on
  // across both, `lost` counts from the first of all.
  const poke = `document.querySelector('video').dispatchEvent(new Event('ratechange'));`;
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
    }
  };
  await phase(0);
  window.ruvo.hbo.cmd('pause', null);
  if (!(await until((e) => e.state?.present && e.state.paused === true))) throw new Error('the title does not pause');
  await sleep(2000);
  await phase(cycles);
  say(JSON.stringify({ cycles, lost }));
  say('done');
})().catch((error) => {
  window.webkit.messageHandlers.ruvoE2E.postMessage(JSON.stringify({ error: String(error) }));
  window.webkit.messageHandlers.ruvoE2E.postMessage('done');
});
