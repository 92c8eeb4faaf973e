// Run inside the real page by ruvo-e2e behind a proxy that nothing answers on: the streaming view
// opens a title of the service and reports the text it then shows and the address its document
// is at, then the addresses that the page's reports from the view name.
(async () => {
  await pageInterface();
  const urls = [];
  window.ruvo.hbo.onState((e) => urls.push(e.url));
  await window.ruvo.hbo.open("https://play.max.com/catalogue", {
    x: 0,
    y: 0,
    width: 640,
    height: 360,
  });
  // Whatever the view shows once its load has failed; the bound is only against a hang.
  for (let look = 0; look < 1800; look++) {
    const shown = await inHbo(
      'return document.body ? document.body.innerText : "";',
    );
    if (shown.value) {
      say(
        JSON.stringify({
          text: shown.value,
          href: (await inHbo("return location.href;")).value,
        }),
      );
      break;
    }
    await sleep(100);
  }
  // The bridge reports from any document of the view within a second or so; the bound is only
  // against a hang, and shorter than the driver's wait for a line.
  for (
    const end = performance.now() + 120000;
    !urls.length && performance.now() < end;
  )
    await sleep(100);
  say(JSON.stringify({ reported: [...new Set(urls)] }));
  say("done");
})();
