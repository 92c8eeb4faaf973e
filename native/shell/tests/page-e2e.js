// Run inside the real page by ruvo-e2e: waits until the page has routed past its entry screen
// and reports what it shows, with the page's clock at load end and when the screen showed.
(async () => {
  const say = (line) => window.webkit.messageHandlers.ruvoE2E.postMessage(line);
  const shown = (id) => document.getElementById(id) && !document.getElementById(id).hidden;
  const text = (id) => document.getElementById(id).textContent;
  for (let waited = 0; !shown('home') && !shown('room') && waited < 20000; waited += 10)
    await new Promise((r) => setTimeout(r, 10));
  const [navigation] = performance.getEntriesByType('navigation');
  say(JSON.stringify({
    screen: ['entry', 'home', 'room'].filter(shown),
    me: text('me'),
    meName: text('me-name'),
    roomCode: text('room-code'),
    shownMs: performance.now(),
    loadEndMs: navigation ? navigation.loadEventEnd : 0,
    entryError: text('entry-error'),
  }));
  say('done');
})();
