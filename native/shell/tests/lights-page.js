// Run inside the real page by ruvo-e2e: on the home screen, reports whether the background lights
// move on while the window is the active one, and whether they hold still while another window
// is active and while the window is minimised. Each report is a line {"step", "value"}; the
// driver covers the window when asked ("cover") and says "covered", then "uncovered" once the
// window is active again.
(async () => {
  const say = (line) => window.webkit.messageHandlers.ruvoE2E.postMessage(line);
  const report = (step, value) => say(JSON.stringify({ step, value }));
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  const heard = [];
  window.__e2eFromDriver = (line) => heard.push(line);
  const until = async (ready, ms = 30000) => {
    for (const end = performance.now() + ms; !ready() && performance.now() < end; ) await sleep(20);
    return ready();
  };
  const lights = () => [...document.querySelectorAll('.aurora i')].flatMap((light) => light.getAnimations());
  const drift = () => lights().map((a) => Math.round(Number(a.currentTime)));
  const states = () => [...new Set(lights().map((a) => a.playState))];
  // Moves on: the drift changes within a few of the lights' steps.
  const movesOn = async () => {
    const before = JSON.stringify(drift());
    return until(() => JSON.stringify(drift()) !== before, 15000);
  };
  // Holds: the drift is the same after three ticks of a timer of the lights' period (a second),
  // started after the lights' own: their timer has run at least twice meanwhile.
  const holds = async () => {
    const before = JSON.stringify(drift());
    let ticks = 0;
    const timer = setInterval(() => ticks++, 1000);
    await until(() => ticks >= 3);
    clearInterval(timer);
    return { held: JSON.stringify(drift()) === before, states: states() };
  };
  const hear = async (line) => until(() => heard.includes(line), 60000);

  await until(() => !document.getElementById('home').hidden);
  await until(() => document.hasFocus());
  report('looked at', { lights: lights().length, states: states(), movesOn: await movesOn() });

  say('cover');
  await hear('covered');
  report('another window active', { focus: !(await until(() => !document.hasFocus())), ...(await holds()) });

  say('uncover');
  await hear('uncovered');
  report('active again', { focus: await until(() => document.hasFocus()), movesOn: await movesOn() });

  say('minimise');
  await until(() => document.hidden || !document.hasFocus());
  report('minimised', await holds());
  say('done');
})().catch((error) => {
  window.webkit.messageHandlers.ruvoE2E.postMessage(JSON.stringify({ step: 'failure', value: String(error) }));
  window.webkit.messageHandlers.ruvoE2E.postMessage('done');
});
