// Run inside the real page by ruvo-e2e behind a proxy that nothing answers on: the streaming view
// opens a title of the service and reports the text it then shows.
(async () => {
  await pageInterface();
  await window.ruvo.hbo.open('https://play.max.com/catalogue', { x: 0, y: 0, width: 640, height: 360 });
  // Whatever the view shows once its load has failed; the bound is only against a hang.
  for (let look = 0; look < 1800; look++) {
    const shown = await inHbo('return document.body ? document.body.innerText : "";');
    if (shown.value) {
      say(JSON.stringify({ text: shown.value }));
      break;
    }
    await sleep(100);
  }
  say('done');
})();
