// What the member may do in the room and how closely her player follows it: both read from the
// visit as the server's last welcome or presence left it.
import { SEEK_ONLY_PARAMS, SOLO_PARAMS } from '@ruvo/sync-core';
import type { Room } from '../state/context';

/** The member may choose what the room watches. */
export function canChoose(room: Room): boolean {
  return room.visit?.permissions.includes('content') ?? false;
}

/** The streaming player is left alone while the member is alone in the room, and only seeks with others there. */
export function syncPolicy(room: Room): void {
  const visit = room.visit;
  if (!visit) return;
  const params = visit.participants.length <= 1 ? SOLO_PARAMS : SEEK_ONLY_PARAMS;
  if (visit.active === 'remote' && params !== room.hboParams) visit.sync.usePlayer(room.remote, params);
  room.hboParams = params;
}
