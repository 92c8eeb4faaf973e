// Members in Node that fill rooms of the real rooms server behind the page's back.
import type { ContentRef } from '@ruvo/protocol';
import { DEFAULT_PARAMS } from '@ruvo/sync-core';
import { Member, pageClock } from '../../rooms/support/member';
import { SimVideo } from '../../rooms/support/sim-video';
import { until } from '../../rooms/support/wait';

/** Creates a room as `uid` (whose name is the uid) and answers its code. */
export async function createRoom(base: string, uid: string, title: string, visibility = 'public'): Promise<string> {
  const res = await fetch(`${base}/v1/rooms`, {
    method: 'POST',
    headers: { Authorization: `Bearer dev:${uid}:${uid}`, 'Content-Type': 'application/json' },
    body: JSON.stringify({ mode: 'group', visibility, title }),
  });
  if (res.status !== 201) throw new Error(`creating a room answered ${res.status}`);
  return ((await res.json()) as { code: string }).code;
}

/** Members named by their uids, connected to the room; the first is its host. */
export async function fill(base: string, code: string, uids: string[]): Promise<Member[]> {
  const members = uids.map((uid) => {
    const clock = pageClock();
    return new Member(base, code, uid, new SimVideo(clock), DEFAULT_PARAMS, clock);
  });
  for (const m of members) await m.connect();
  return members;
}

/** Has the host choose a title, so the room's card names it. */
export async function choose(host: Member, content: ContentRef): Promise<void> {
  await until('the host clock', () => host.client.clock.ready);
  const mark = host.mark;
  host.client.content(content);
  await host.nextState((p) => p.content?.id === content.id, mark);
}

export async function leaveAll(members: Member[]): Promise<void> {
  await Promise.all(members.map((m) => m.disconnect()));
}
