#!/usr/bin/env node
// Runs a command next to the identity service's local stand-in, the Firebase Auth emulator,
// on free loopback ports, then stops it. The command finds it at RUVO_TEST_IDENTITY_EMULATOR
// (http://127.0.0.1:PORT, project "demo-ruvo").
//   node with-emulator.mjs COMMAND [ARGS...]
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const kReadyWithinMs = 90_000;
const kStopWithinMs = 10_000;
const here = path.dirname(fileURLToPath(import.meta.url));
const firebase = path.join(here, 'node_modules', '.bin', 'firebase');

function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function ready(url) {
  try {
    const response = await fetch(url);
    return (await response.text()).includes('"ready": true');
  } catch {
    return false;
  }
}

const command = process.argv.slice(2);
if (command.length === 0) {
  console.error('usage: with-emulator.mjs COMMAND [ARGS...]');
  process.exit(2);
}
if (!fs.existsSync(firebase)) {
  console.error(`with-emulator: ${firebase} is missing; run scripts/install-deps`);
  process.exit(1);
}

const [auth, hub, logging] = [await freePort(), await freePort(), await freePort()];
const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'ruvo-identity-'));
fs.writeFileSync(
  path.join(dir, 'firebase.json'),
  JSON.stringify({
    emulators: {
      auth: { host: '127.0.0.1', port: auth },
      hub: { host: '127.0.0.1', port: hub },
      logging: { host: '127.0.0.1', port: logging },
      ui: { enabled: false },
      singleProjectMode: true,
    },
  }),
);
const log = fs.openSync(path.join(dir, 'emulator.log'), 'w');
const emulator = spawn(firebase, ['emulators:start', '--only', 'auth', '--project', 'demo-ruvo'], {
  cwd: dir,
  detached: true,
  stdio: ['ignore', log, log],
  env: { ...process.env, HOME: dir, XDG_CONFIG_HOME: dir },
});
let emulatorEnded = false;
emulator.on('exit', () => (emulatorEnded = true));

async function stop() {
  if (!emulatorEnded) {
    try { process.kill(-emulator.pid, 'SIGINT'); } catch {}
    for (let waited = 0; !emulatorEnded && waited < kStopWithinMs; waited += 100) await sleep(100);
    if (!emulatorEnded) try { process.kill(-emulator.pid, 'SIGKILL'); } catch {}
  }
  fs.rmSync(dir, { recursive: true, force: true });
}

const base = `http://127.0.0.1:${auth}`;
const started = Date.now();
while (!(await ready(`${base}/`))) {
  if (emulatorEnded || Date.now() - started > kReadyWithinMs) {
    console.error('with-emulator: the emulator did not come up:\n' + fs.readFileSync(path.join(dir, 'emulator.log'), 'utf8'));
    await stop();
    process.exit(1);
  }
  await sleep(200);
}

const child = spawn(command[0], command.slice(1), {
  stdio: 'inherit',
  env: { ...process.env, RUVO_TEST_IDENTITY_EMULATOR: base },
});
const code = await new Promise((resolve) => child.on('exit', (status, signal) => resolve(signal ? 1 : status)));
await stop();
process.exit(code);
