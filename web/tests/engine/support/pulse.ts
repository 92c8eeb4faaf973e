// A PulseAudio server of our own with only a null sink: an audio output that plays nowhere,
// so that the engine's sound path runs as on a desktop.
import { type ChildProcess, spawn } from 'node:child_process';
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { until } from '../../rooms/support/wait';

export interface NullSink {
  /** The value of PULSE_SERVER that reaches it. */
  server: string;
  stop(): Promise<void>;
}

export async function startNullSink(): Promise<NullSink> {
  const dir = await mkdtemp(join(tmpdir(), 'ruvo-pulse-'));
  const socket = join(dir, 'native');
  const env = { ...process.env, HOME: dir, XDG_RUNTIME_DIR: dir, XDG_CONFIG_HOME: dir };
  const daemon: ChildProcess = spawn(
    'pulseaudio',
    [
      '-n',
      '--daemonize=no',
      '--exit-idle-time=-1',
      '--disable-shm=yes',
      '--log-target=stderr',
      '-L',
      `module-native-protocol-unix socket=${socket} auth-anonymous=1`,
      '-L',
      'module-null-sink sink_name=ruvo_null',
    ],
    { env, stdio: 'ignore' },
  );
  const server = `unix:${socket}`;
  const stop = async () => {
    daemon.kill('SIGKILL');
    await rm(dir, { recursive: true, force: true });
  };
  try {
    const { spawnSync } = await import('node:child_process');
    await until(
      'the PulseAudio server',
      () => spawnSync('pactl', ['info'], { env: { ...env, PULSE_SERVER: server } }).status === 0,
      10000,
      100,
    );
  } catch (e) {
    await stop();
    throw e;
  }
  return { server, stop };
}
