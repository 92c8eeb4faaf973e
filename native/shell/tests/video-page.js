// Run inside the real page by ruvo-e2e: picks a video through open_video (the test build's
// pick hook plays the user), plays it muted from the address the reply gives, seeks to the
// middle and reads the position back. Each step reports one line of JSON.
(async () => {
  const say = (line) => window.webkit.messageHandlers.ruvoE2E.postMessage(line);
  const report = (check, value) => say(JSON.stringify({ check, value }));
  const within = (ms, promise) => Promise.race([promise, new Promise((r) => setTimeout(() => r('timeout'), ms))]);
  const once = (target, name) => new Promise((resolve) => target.addEventListener(name, resolve, { once: true }));
  const pause = (ms) => new Promise((r) => setTimeout(r, ms));
  for (let waited = 0; !window.ruvo && waited < 10000; waited += 20) await pause(20);

  const picked = await within(30000, window.__RUVO_SHELL__.invoke('open_video'));
  report('picked', picked);

  const video = document.createElement('video');
  video.muted = true;  // a play without a gesture is only allowed muted
  video.preload = 'auto';
  document.body.append(video);
  video.src = picked.url;
  await within(20000, Promise.race([once(video, 'loadedmetadata'), once(video, 'error')]));
  report('metadata', { duration: video.duration, error: video.error && video.error.code });

  const played = await within(10000, video.play().then(() => 'playing', (e) => String(e)));
  for (let waited = 0; video.currentTime < 0.5 && waited < 10000; waited += 50) await pause(50);
  report('played', { outcome: played, currentTime: video.currentTime });

  const middle = video.duration / 2;
  video.currentTime = middle;
  await within(10000, once(video, 'seeked'));
  const seeked = video.currentTime;
  await pause(700);
  report('seeked', { middle, seeked, later: video.currentTime, paused: video.paused });

  // Media from anywhere else on loopback is refused by the page's policy before it is asked for.
  const other = document.createElement('video');
  other.muted = true;
  document.body.append(other);
  const failed = within(5000, once(other, 'error'));
  other.src = window.e2eOtherLoopbackClip;  // set by the driver in front of this script
  report('other-loopback', (await failed) === 'timeout' ? 'timeout' : other.error.code);
  say('done');
})().catch((error) => {
  window.webkit.messageHandlers.ruvoE2E.postMessage(JSON.stringify({ check: 'script-error', value: String(error) }));
  window.webkit.messageHandlers.ruvoE2E.postMessage('done');
});
