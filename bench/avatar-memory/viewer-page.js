// Run in the real page by ruvo-e2e: waits for the page, reports "loaded", opens the friends
// dialog when the driver says "open", reports "shown" once every friend's face shows its
// picture and each picture has been decoded, and closes the program when told "quit".
(async () => {
  await pageInterface();
  const fromDriver = [];
  window.__e2eFromDriver = (line) => fromDriver.push(line);
  const told = (line) => until(line, () => fromDriver.includes(line), 600000);
  step('loaded', true);
  await told('open');
  $('open-friends').click();
  const faces = await until('the friends with pictures', () => {
    const shown = [...document.querySelectorAll('#friends .face.has-img')];
    return shown.length >= window.benchFriends ? shown : null;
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
  await told('quit');
  say('done');
})().catch((e) => step('failure', String(e)));
