// Run inside the real page by ruvo-e2e (channel_flood_e2e_test.cpp): calls one command through
// the shell's channel window.e2e.calls times, window.e2e.inFlight at a time, as fast as the
// answers come. The last line of JSON says how many answers differed from the first.
(async () => {
  await pageInterface();
  const shell = window.__RUVO_SHELL__;
  const answer = (call) => call.then((value) => JSON.stringify({ resolved: value }), (error) => `refused: ${error}`);
  const first = await answer(shell.invoke('ruvo_config'));
  let made = 1;
  let differing = 0;
  const caller = async () => {
    while (made < window.e2e.calls) {
      made += 1;
      if ((await answer(shell.invoke('ruvo_config'))) !== first) differing += 1;
      if (made % 5000 === 0) say(JSON.stringify({ progress: made }));
    }
  };
  await Promise.all(Array.from({ length: window.e2e.inFlight }, caller));
  say(JSON.stringify({ calls: made, differing, first }));
  say('done');
})().catch((e) => say(JSON.stringify({ error: String(e) })));
