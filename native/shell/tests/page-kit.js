// What the page scripts that ruvo-e2e runs in the real page share. A test puts it before its own
// script, in one block with it (shell/testing/page_script.h), so these names stay out of the
// page's globals.
const say = (line) => window.webkit.messageHandlers.ruvoE2E.postMessage(line);
// One step for a driver that reads steps: {"step": name, "value": value}.
const step = (name, value) => say(JSON.stringify({ step: name, value }));
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const $ = (id) => document.getElementById(id);
const shown = (id) => $(id) && !$(id).hidden;
// Waits for a condition of the screen and answers its first truthy value. The bound is only
// against a hang, never a judgement: a loaded machine may be slow, never wrong, so it counts the
// pauses between looks rather than the time, which a loaded machine stretches. Some views change
// only at the profile's refresh every ten seconds.
const until = async (what, test, ms = 90000) => {
  for (let waited = 0; waited < ms; waited += 50) {
    const value = test();
    if (value) return value;
    await sleep(50);
  }
  throw new Error(`waited in vain for ${what}`);
};
// The page's own interface (window.ruvo), which the page sets up just after it loads.
const pageInterface = async () => {
  for (let waited = 0; !window.ruvo && waited < 10000; waited += 20) await sleep(20);
};

// Script run in the streaming view's page through the test build's hook (never the page's own
// channel): answers {value} or {error}.
const hboAnswers = new Map();
let nextHboEval = 1;
window.__e2eHboResult = (id, r) => {
  hboAnswers.get(id)?.(r.error !== undefined ? { error: r.error } : { value: JSON.parse(r.value) });
  hboAnswers.delete(id);
};
const inHbo = (body) =>
  new Promise((resolve) => {
    const id = nextHboEval++;
    hboAnswers.set(id, resolve);
    say('hbo-eval ' + JSON.stringify({ id, body }));
  });
