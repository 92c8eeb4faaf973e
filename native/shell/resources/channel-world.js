// The page's end of the command channel, in the bridge world of the top frame only: the one
// place the native handler can be reached from. It passes calls on and hands replies back.
(() => {
  'use strict';
  const doc = document;
  const channel = window.webkit.messageHandlers.ruvo;
  const answer = (reply) => doc.dispatchEvent(new CustomEvent('ruvo-shell-reply', { detail: JSON.stringify(reply) }));

  doc.addEventListener('ruvo-shell-call', (e) => {
    if (typeof e.detail !== 'string') return;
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
