// A command's reply as the screens read it: a call the bridge refused becomes a failure reply,
// so that every caller judges one shape.
import { isObj } from '@ruvo/protocol';
import { failureOf } from './text';

/** The command's reply, or for a refused call the failure reply that says why. */
export async function settled(send: () => Promise<unknown>): Promise<unknown> {
  try {
    return await send();
  } catch (e) {
    return { ok: false, error: failureOf(e) };
  }
}

/** Whether a reply is a success. */
export function isOk(reply: unknown): reply is Record<string, unknown> {
  return isObj(reply) && reply.ok === true;
}
