// The real rooms server for the tests of one file, started before them and stopped after them
// (it must end cleanly), and the members and streaming pages that a test makes, ended after it.
import { afterAll, afterEach, beforeAll, expect } from 'vitest';
import type { Member } from './member';
import { type RoomsServer, startRooms, tempDb } from './rooms-server';
import type { StreamingPage } from './streaming-page';

export interface RoomsFixture {
  /** The server's "http://127.0.0.1:port", once the file's tests run. */
  readonly base: string;
  /** Disconnected after each test. */
  readonly members: Member[];
  /** Closed after each test. */
  readonly pages: StreamingPage[];
}

export function useRoomsServer(): RoomsFixture {
  let server: RoomsServer | undefined;
  let db: Awaited<ReturnType<typeof tempDb>> | undefined;
  const members: Member[] = [];
  const pages: StreamingPage[] = [];

  beforeAll(async () => {
    db = await tempDb();
    server = await startRooms(db.path);
  });

  afterEach(async () => {
    await Promise.all(members.splice(0).map((m) => m.disconnect()));
    for (const p of pages.splice(0)) p.close();
  });

  afterAll(async () => {
    const code = await server?.stop();
    await db?.remove();
    expect(code).toBe(0);
  });

  return {
    get base() {
      if (!server) throw new Error('the rooms server is not running');
      return server.base;
    },
    members,
    pages,
  };
}
