// One rooms server, one Chromium and the built page for a test file; pages opened through
// `open` are closed after each test.
import type { Page } from 'playwright-core';
import { afterAll, afterEach, beforeAll } from 'vitest';
import { type RoomsServer, startRooms, tempDb } from '../../rooms/support/rooms-server';
import { type PageStage, startPageStage } from './page-stage';
import { type DevUser, TestShell } from './test-shell';

export interface Fixture {
  rooms(): RoomsServer;
  /** Stops the rooms server and starts it again on the same database, at a new address. */
  restartRooms(): Promise<RoomsServer>;
  stage(): PageStage;
  /** A signed-in page (or signed out with `user` null) against the rooms server. */
  open(
    user: DevUser | null,
    setup?: (shell: TestShell) => void,
    size?: { width: number; height: number },
  ): Promise<{ page: Page; shell: TestShell }>;
}

export function pageFixture(): Fixture {
  let db: Awaited<ReturnType<typeof tempDb>>;
  let rooms: RoomsServer;
  let stage: PageStage;
  const pages: Page[] = [];
  beforeAll(async () => {
    db = await tempDb();
    [rooms, stage] = await Promise.all([startRooms(db.path), startPageStage()]);
  });
  afterEach(async () => {
    await Promise.all(pages.splice(0).map((p) => p.close()));
  });
  afterAll(async () => {
    await stage?.close();
    await rooms?.stop();
    await db?.remove();
  });
  return {
    rooms: () => rooms,
    async restartRooms() {
      await rooms.stop();
      rooms = await startRooms(db.path);
      return rooms;
    },
    stage: () => stage,
    async open(user, setup, size) {
      const shell = new TestShell(rooms.base, user);
      setup?.(shell);
      const page = await stage.open(shell, size);
      pages.push(page);
      return { page, shell };
    },
  };
}

/** The development credential's headers, for setting up rooms behind the page's back. */
export function devHeaders(user: DevUser): Record<string, string> {
  return { Authorization: `Bearer dev:${user.uid}:${user.name}`, 'Content-Type': 'application/json' };
}
