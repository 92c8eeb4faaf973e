// The real program's engine: ruvo-e2e (the program plus its page-script hook) under an X server
// of its own and a session bus, running one script in its page and answering what it reported.
import { type ChildProcess, spawn } from 'node:child_process';
import { mkdtemp, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';

const XVFB_START_MS = 20000;

const running = new Set<ChildProcess>();
process.on('exit', () => {
  for (const child of running) if (child.pid) process.kill(-child.pid, 'SIGKILL');
});

function start(argv: string[], env: NodeJS.ProcessEnv): ChildProcess {
  // A process group of its own, so that ending it ends everything it started.
  const child = spawn(argv[0]!, argv.slice(1), { env, stdio: ['ignore', 'pipe', 'pipe'], detached: true });
  running.add(child);
  child.once('exit', () => running.delete(child));
  return child;
}

function end(child: ChildProcess): void {
  if (child.pid && running.has(child)) process.kill(-child.pid, 'SIGKILL');
}

export function e2eBinary(): string {
  const bin = process.env.RUVO_E2E_BIN;
  if (!bin) throw new Error('RUVO_E2E_BIN must name the built ruvo-e2e program');
  return bin;
}

/** An X server on a free display; answers ":N" and a function that stops it. */
async function virtualDisplay(): Promise<{ name: string; stop: () => void }> {
  const xvfb = start(['Xvfb', '-displayfd', '1', '-screen', '0', '1280x800x24', '-nolisten', 'tcp', '-noreset'], process.env);
  const number = await new Promise<string>((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('Xvfb did not start')), XVFB_START_MS);
    createInterface({ input: xvfb.stdout! }).once('line', (line) => {
      clearTimeout(timer);
      resolve(line.trim());
    });
  });
  return { name: `:${number}`, stop: () => end(xvfb) };
}

export interface PageRun {
  /** Every line the script reported, "done" excluded. */
  lines: string[];
  stderr: string;
}

/** A program running one script in its page; see `launchInProgram`. */
export interface RunningPage {
  /** Resolves once the script says "done"; rejects when the program ends first or `timeoutMs` passes. */
  finished: Promise<PageRun>;
  /** Ends the program and its X server. */
  stop(): Promise<void>;
}

/**
 * Starts the real program with `script` in its page; `onLine` sees each line the script reports
 * as it comes. `env` is added to the program's environment.
 */
export async function launchInProgram(
  script: string,
  env: Record<string, string>,
  timeoutMs: number,
  onLine: (line: string) => void = () => {},
): Promise<RunningPage> {
  const home = await mkdtemp(join(tmpdir(), 'ruvo-engine-'));
  const display = await virtualDisplay();
  const scriptPath = join(home, 'page.js');
  await writeFile(scriptPath, script);
  const programEnv: NodeJS.ProcessEnv = { ...process.env };
  for (const name of [
    'RUVO_ROOMS',
    'RUVO_DEV_USER',
    'RUVO_ROOM',
    'RUVO_SRC',
    'RUVO_MULTI',
    'WAYLAND_DISPLAY',
    'DBUS_SESSION_BUS_ADDRESS',
  ]) {
    delete programEnv[name];
  }
  Object.assign(programEnv, {
    DISPLAY: display.name,
    HOME: home,
    XDG_DATA_HOME: join(home, 'data'),
    XDG_CACHE_HOME: join(home, 'cache'),
    XDG_CONFIG_HOME: join(home, 'config'),
    GTK_A11Y: 'none',
    NO_AT_BRIDGE: '1',
    // WebKit asks the session bus for an accessibility bus unless given an address; nothing listens here.
    AT_SPI_BUS_ADDRESS: `unix:path=${join(home, 'no-accessibility-bus')}`,
    RUVO_E2E_INSTANCE: `engine-${process.pid}-${Date.now()}`,
    RUVO_E2E_SCRIPT: scriptPath,
    // A user's GStreamer keeps its plugin registry in their cache; a fresh cache per start
    // rescans every plugin before the first video loads (9-14 s more on a loaded machine).
    GST_REGISTRY: process.env.GST_REGISTRY ?? join(tmpdir(), 'ruvo-test-gst-registry.bin'),
    ...env,
  });
  const program = start(['dbus-run-session', '--', e2eBinary()], programEnv);
  let stderr = '';
  program.stderr!.on('data', (chunk: Buffer) => (stderr += chunk.toString()));
  const lines: string[] = [];
  const finished = new Promise<PageRun>((resolve, reject) => {
    const timer = setTimeout(
      () => reject(new Error(`the page did not finish within ${timeoutMs} ms; it said:\n${lines.join('\n')}\n${stderr}`)),
      timeoutMs,
    );
    createInterface({ input: program.stdout! }).on('line', (line) => {
      if (line === 'done') {
        clearTimeout(timer);
        resolve({ lines, stderr });
      } else if (!line.startsWith('loaded ') && !line.startsWith('{"arrivals_us"')) {
        lines.push(line);
        onLine(line);
      }
    });
    program.once('exit', (code) => {
      clearTimeout(timer);
      reject(new Error(`the program ended with ${code} before the page finished:\n${lines.join('\n')}\n${stderr}`));
    });
  });
  return {
    finished,
    stop: async () => {
      end(program);
      display.stop();
      await rm(home, { recursive: true, force: true });
    },
  };
}

/**
 * Runs `script` in the page of the real program and collects its reports until it says "done"
 * or `timeoutMs` passes. `env` is added to the program's environment.
 */
export async function runInProgram(script: string, env: Record<string, string>, timeoutMs: number): Promise<PageRun> {
  const running = await launchInProgram(script, env, timeoutMs);
  try {
    return await running.finished;
  } finally {
    await running.stop();
  }
}
