// Run inside the real page by ruvo-e2e: calls ruvo_config one after another, each after the
// previous answer arrived; the native side times them.
(async () => {
  const say = (line) => window.webkit.messageHandlers.ruvoE2E.postMessage(line);
  for (let waited = 0; !window.ruvo && waited < 10000; waited += 20) await new Promise((r) => setTimeout(r, 20));
  for (let i = 0; i < 100; i++) await window.ruvo.config();  // warm-up
  // 1001 calls: the gaps between their arrivals at the native side are 1000 round trips.
  for (let i = 0; i < 1001; i++) await window.ruvo.config();
  say('done');
})().catch((error) => {
  window.webkit.messageHandlers.ruvoE2E.postMessage(JSON.stringify({ error: String(error) }));
  window.webkit.messageHandlers.ruvoE2E.postMessage('done');
});
