// The shell's page object, window.__RUVO_SHELL__: invoke(cmd, args) and listen(event, handler).
// It runs in the page's own world of the top frame. The native handler lives only in the
// bridge world, out of reach of the page world and of every frame: the two worlds share the
// document, so calls, replies and events cross as DOM events carrying JSON text.
(() => {
  'use strict';
  const doc = document;
  const pending = new Map();
  const handlers = new Map();
  let nextId = 1;

  doc.addEventListener('ruvo-shell-reply', (e) => {
    const reply = JSON.parse(e.detail);
    const call = pending.get(reply.id);
    if (!call) return;
    pending.delete(reply.id);
    if (reply.ok) call.resolve(JSON.parse(reply.value));
    else call.reject(reply.error);
  });

  doc.addEventListener('ruvo-shell-event', (e) => {
    const message = JSON.parse(e.detail);
    for (const [id, subscription] of handlers) {
      if (subscription.event !== message.event) continue;
      try {
        subscription.handler({ event: message.event, id, payload: JSON.parse(message.payload) });
      } catch (err) {
        setTimeout(() => { throw err; });
      }
    }
  });

  function invoke(cmd, args) {
    return new Promise((resolve, reject) => {
      // The arguments go as JSON text; the native side reads them from exactly that text.
      const detail = JSON.stringify({ id: nextId, cmd, args: JSON.stringify(args === undefined ? {} : args) });
      const id = nextId++;
      pending.set(id, { resolve, reject });
      doc.dispatchEvent(new CustomEvent('ruvo-shell-call', { detail }));
    });
  }

  // The native side registers the subscription first: an event sent before that is not seen.
  async function listen(event, handler) {
    const id = await invoke('ruvo_shell_listen', { event });
    handlers.set(id, { event, handler });
    return () => {
      handlers.delete(id);
      return invoke('ruvo_shell_unlisten', { event, id });
    };
  }

  Object.defineProperty(window, '__RUVO_SHELL__', {
    value: Object.freeze({ invoke, listen }),
    enumerable: false,
    configurable: false,
    writable: false,
  });
})();
