// Run in the real page by the avatar-memory benchmark, after native/shell/tests/page-kit.js;
// window.bench holds `friends` and `settleMs`. Reports "loaded", opens the friends dialog
// `settleMs` later (the driver measures meanwhile), reports "shown" with the sizes the pictures
// decode to once every friend's face shows one, and says "done" `settleMs` * 5 later.
(async () => {
  await pageInterface();
  step('loaded', true);
  await sleep(window.bench.settleMs);
  $('open-friends').click();
  const faces = await until('the friends with pictures', () => {
    const shown = [...document.querySelectorAll('#friends .face.has-img')];
    return shown.length >= window.bench.friends ? shown : null;
  });
  // The faces' pictures as the page draws them: each decoded once it is shown.
  const urls = faces.map((f) => JSON.parse(f.style.backgroundImage.slice(4, -1)));
  const sizes = await Promise.all(
    urls.map(async (url) => {
      const img = new Image();
      img.src = url;
      await img.decode();
      return `${img.naturalWidth}x${img.naturalHeight}`;
    }),
  );
  step('shown', sizes);
  await sleep(window.bench.settleMs * 5);
  say('done');
})().catch((e) => step('failure', String(e)));
