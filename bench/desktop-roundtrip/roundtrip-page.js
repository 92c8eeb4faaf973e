// Run inside the real page by ruvo-e2e: says "home" once the home screen has been drawn in a
// frame (the benchmark times the start to it); once the page has been shown for a second it says
// "settled" and waits for the benchmark's word that it has measured the memory, then calls
// ruvo_config one after another, each after the previous answer arrived; the native side times
// them.
(async () => {
  const say = (line) => window.webkit.messageHandlers.ruvoE2E.postMessage(line);
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  const home = () => {
    const screen = document.getElementById('home');
    return screen !== null && !screen.hidden;
  };
  for (let waited = 0; !home() && waited < 30000; waited += 5) await sleep(5);
  // After the frame that shows it.
  await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
  say(home() ? 'home' : JSON.stringify({ error: 'no home screen within 30 s' }));
  for (let waited = 0; !window.ruvo && waited < 10000; waited += 20) await sleep(20);
  await sleep(1000);
  say('settled');
  // The benchmark measures the memory meanwhile.
  await new Promise((measured) => {
    window.__e2eFromDriver = measured;
  });
  await sleep(500);
  // Where drawing starves the page (the moving background under software rendering took
  // 0.4-0.6 s a call), the calls stop at a time limit, so that the start still ends with a sample.
  const callsFor = async (count, ms) => {
    const until = performance.now() + ms;
    for (let i = 0; i < count && performance.now() < until; i++) await window.ruvo.config();
  };
  await callsFor(100, 5000); // warm-up
  // The timed calls arrive after the mark: the gaps between their arrivals at the native side
  // are the round trips (1000 of them unless the time ran out).
  say('mark');
  await callsFor(1001, 20000);
  say('done');
})().catch((error) => {
  window.webkit.messageHandlers.ruvoE2E.postMessage(JSON.stringify({ error: String(error) }));
  window.webkit.messageHandlers.ruvoE2E.postMessage('done');
});
