// Runs at the start of every document of the streaming webview, top frame only. A second run in
// the same document (or a run in a frame) leaves the first alone.
import { Bridge } from './bridge';

declare global {
  interface Window {
    __ruvoHbo?: { cmd(action: string, value?: number): void };
  }
}

if (window === window.top && !('__ruvoHbo' in window)) {
  const bridge = new Bridge(document);
  Object.defineProperty(window, '__ruvoHbo', {
    value: Object.freeze({ cmd: (action: string, value?: number) => bridge.cmd(String(action), value) }),
    enumerable: false,
    configurable: false,
    writable: false,
  });
  bridge.start();
}
