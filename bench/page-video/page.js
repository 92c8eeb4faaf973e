// Run in the real page of each program by the page-video benchmark. window.bench holds `clip`
// (the address of this member's copy of the clip) and `seconds`. The program opened the room at
// start (RUVO_ROOM); once the room screen shows, the page's own video element gets the clip and
// the room's sync client drives it. Every 50 ms it reports {"w": wall-clock ms, "t", "paused",
// "rs", "seeking"}; the wall clock is the machine's, shared by both programs.
(async () => {
  const say = (line) => window.webkit.messageHandlers.ruvoE2E.postMessage(line);
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  const $ = (id) => document.getElementById(id);
  try {
    for (let waited = 0; !($('room') && !$('room').hidden); waited += 50) {
      if (waited > 60000) throw new Error('the room screen never showed');
      await sleep(50);
    }
    const video = $('video');
    video.src = window.bench.clip;
    for (let waited = 0; video.readyState < 1; waited += 50) {
      if (waited > 30000) throw new Error(`the clip never loaded (error ${video.error?.code})`);
      await sleep(50);
    }
    say(JSON.stringify({ ready: video.duration }));
    const end = performance.now() + window.bench.seconds * 1000;
    while (performance.now() < end) {
      say(
        JSON.stringify({
          w: performance.timeOrigin + performance.now(),
          t: video.currentTime,
          paused: video.paused,
          rs: video.readyState,
          seeking: video.seeking,
        }),
      );
      await sleep(50);
    }
  } catch (error) {
    say(JSON.stringify({ failure: String(error?.message ?? error) }));
  }
  say('done');
})();
