// The page's end of the command channel, in the bridge world of the top frame only: the one
// place the native handler can be reached from. It passes calls on and hands replies back.
(() => {
  'use strict';
  const doc = document;
  const channel = window.webkit.messageHandlers.ruvo;
  const answer = (reply) => doc.dispatchEvent(new CustomEvent('ruvo-shell-reply', { detail: JSON.stringify(reply) }));
  // The longest call this view may send, when the native side set one for it in this world:
  // a longer one is refused here, before it is parsed or copied out of the page's process. The
  // page's object writes the call's id first.
  const longest = globalThis.ruvoLongestCall ?? Infinity;
  // The view's budget of bytes a second, when the native side set one: the same bucket as there
  // (core/call_budget.h), so that a call over it is dropped here, before it is copied out.
  const budget = globalThis.ruvoCallBudget;
  let held = budget?.mostHeld ?? 0;
  let filled = performance.now();
  const withinBudget = (size) => {
    if (!budget) return true;
    const now = performance.now();
    held = Math.min(budget.mostHeld, held + ((now - filled) / 1000) * budget.bytesPerSecond);
    filled = now;
    const cost = size + budget.costPerCall;
    if (cost > held) return false;
    held -= cost;
    return true;
  };
  const refuse = (detail, error) => {
    const id = /^\{"id":(\d+),/.exec(detail.slice(0, 32));
    if (id) answer({ id: Number(id[1]), ok: false, error });
  };

  doc.addEventListener('ruvo-shell-call', (e) => {
    if (typeof e.detail !== 'string') return;
    if (e.detail.length > longest) return refuse(e.detail, 'call too long');
    if (!withinBudget(e.detail.length)) return refuse(e.detail, 'call over budget');
    let call;
    try {
      call = JSON.parse(e.detail);
    } catch {
      return;
    }
    const id = call.id;
    // The address is read here, where the page cannot reach: the native check uses it.
    // The native side answers through the reply's error text, its first character the kind:
    // "=" and the value's JSON text, or "!" and the refusal. Anything else is the engine's own.
    const settled = (text) =>
      text.startsWith('=')
        ? { id, ok: true, value: text.slice(1) }
        : { id, ok: false, error: text.startsWith('!') ? text.slice(1) : text };
    channel.postMessage(JSON.stringify({ cmd: call.cmd, args: call.args, url: location.href })).then(
      (value) => answer({ id, ok: true, value }),
      (error) => answer(settled(error instanceof Error ? error.message : String(error))),
    );
  });
})();
