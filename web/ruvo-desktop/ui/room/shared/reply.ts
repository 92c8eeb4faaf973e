// A command's reply as the screens read it: a call the bridge refused becomes a failure reply,
// so that every caller judges one shape.
import { isObj } from '@ruvo/protocol';
import type { Room } from '../state/context';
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

/** A social reply: the server's object, or the failure word. */
export type Reply = { ok: true; [member: string]: unknown } | { ok: false; error: string };

/** Sends one of the social paths through `people`; a refused call answers its failure word. */
export async function call(room: Room, path: string, body?: unknown): Promise<Reply> {
  const reply = await settled(() => room.bridge.people(path, body));
  return isOk(reply) ? (reply as Reply) : { ok: false, error: failureOf(reply) };
}
