// The real ruvo-rooms program in development mode on a free loopback port, with its database in
// a temporary folder. Every started process is ended when the test process ends, whatever happens.
import { type ChildProcess, spawn, spawnSync } from 'node:child_process';
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const START_TIMEOUT_MS = 15000;
const STOP_TIMEOUT_MS = 10000;

const running = new Set<ChildProcess>();
process.on('exit', () => {
  for (const child of running) child.kill('SIGKILL');
});

export interface RoomsServer {
  /** "http://127.0.0.1:port" */
  readonly base: string;
  /** Everything the program wrote so far. */
  output(): string;
  /** Ends the program with SIGTERM and answers its exit code. */
  stop(): Promise<number | null>;
  /** Sends the program a signal: SIGKILL for a crash, SIGSTOP for a server that no longer answers. */
  signal(name: NodeJS.Signals): void;
}

export function roomsBinary(): string {
  const bin = process.env.RUVO_ROOMS_BINARY;
  if (!bin) throw new Error('RUVO_ROOMS_BINARY must name the built ruvo-rooms program');
  return bin;
}

/** A folder for one server's database; `remove` deletes it. */
export async function tempDb(): Promise<{ path: string; remove: () => Promise<void> }> {
  const dir = await mkdtemp(join(tmpdir(), 'ruvo-rooms-e2e-'));
  return { path: join(dir, 'rooms.db'), remove: () => rm(dir, { recursive: true, force: true }) };
}

/**
 * Whether a program can be started with its monotonic clock moved, as on another machine: a
 * time namespace, which needs the rights to make one.
 */
export function canMoveClock(): boolean {
  return spawnSync('unshare', ['--time', '--monotonic', '1', 'true']).status === 0;
}

/** `clockAheadSec`: the server's monotonic clock runs this far ahead of this machine's. */
export async function startRooms(dbPath: string, clockAheadSec = 0): Promise<RoomsServer> {
  const args = ['--listen', '127.0.0.1:0', '--db', dbPath, '--dev'];
  const [program, programArgs] =
    clockAheadSec === 0
      ? [roomsBinary(), args]
      : ['unshare', ['--time', '--monotonic', String(clockAheadSec), '--', roomsBinary(), ...args]];
  const child = spawn(program, programArgs, { stdio: ['ignore', 'pipe', 'pipe'] });
  running.add(child);
  let text = '';
  const exited = new Promise<number | null>((resolve) =>
    child.once('exit', (code) => {
      running.delete(child);
      resolve(code);
    }),
  );
  const port = await new Promise<number>((resolve, reject) => {
    const timer = setTimeout(() => {
      child.kill('SIGKILL');
      reject(new Error(`ruvo-rooms did not start within ${START_TIMEOUT_MS} ms:\n${text}`));
    }, START_TIMEOUT_MS);
    const read = (chunk: Buffer): void => {
      text += chunk.toString();
      const m = /listening on 127\.0\.0\.1:(\d+)/.exec(text);
      if (m) {
        clearTimeout(timer);
        resolve(Number(m[1]));
      }
    };
    child.stdout!.on('data', read);
    child.stderr!.on('data', read);
    void exited.then((code) => {
      clearTimeout(timer);
      reject(new Error(`ruvo-rooms ended with ${code} before listening:\n${text}`));
    });
  });
  return {
    base: `http://127.0.0.1:${port}`,
    output: () => text,
    signal(name) {
      child.kill(name);
    },
    async stop() {
      if (!running.has(child)) return exited;
      child.kill('SIGTERM');
      const timer = setTimeout(() => child.kill('SIGKILL'), STOP_TIMEOUT_MS);
      const code = await exited;
      clearTimeout(timer);
      return code;
    },
  };
}
