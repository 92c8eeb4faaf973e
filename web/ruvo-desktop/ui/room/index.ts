// The room module: one start per page load, whatever the number of callers.
import type { ConfigReply } from '../../../src/bridge-native';

/** The start configuration the native side answered; null until the start has read it. */
export let config: ConfigReply | null = null;

let started: Promise<void> | null = null;

export function init_room(): Promise<void> {
  started ??= start();
  return started;
}

async function start(): Promise<void> {
  config = await window.ruvo.config();
}
