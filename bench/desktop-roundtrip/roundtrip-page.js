// Run inside the real page by ruvo-e2e: says "home" once the home screen has been drawn in a
// frame (the benchmark times the start to it); once the page has been shown for a second it says
// "settled" (the benchmark measures the memory then), then calls ruvo_config one after another,
// each after the previous answer arrived; the native side times them.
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
  await sleep(500);
  for (let i = 0; i < 100; i++) await window.ruvo.config(); // warm-up
  // 1001 calls: the gaps between their arrivals at the native side are 1000 round trips.
  for (let i = 0; i < 1001; i++) await window.ruvo.config();
  say('done');
})().catch((error) => {
  window.webkit.messageHandlers.ruvoE2E.postMessage(JSON.stringify({ error: String(error) }));
  window.webkit.messageHandlers.ruvoE2E.postMessage('done');
});
