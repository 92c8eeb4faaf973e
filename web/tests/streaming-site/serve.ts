// The fake streaming site as a real https server on loopback, behind a CONNECT proxy that sends
// every host to it: a program whose network session uses the proxy (and, in test builds,
// ignores certificate errors) reaches the service's host names here.
// Usage: node streaming-site.mjs [--seek-ms N] <folder> [clip]; without a clip it makes one.
// With --seek-ms its player holds the video N ms after every seek, as the service's player takes
// about that long to land one; without it seeks land as soon as the browser lands them. Prints
// "proxy <port>" once both listen, and ends when its standard input closes.
// The input line "hold" makes the network hang for media: of every media response begun from
// then on only what lies in the clip's first bytes arrives, so that a player that loads the clip
// anew learns its length and shows its start, and stalls once it needs more; "release" sends the
// rest. Each is answered on standard output by "held"
// or "released" once in force.
import { execFile } from 'node:child_process';
import { readFile } from 'node:fs/promises';
import { createServer as createHttpServer } from 'node:http';
import { createServer as createHttpsServer } from 'node:https';
import { connect, type AddressInfo } from 'node:net';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { parseArgs, promisify } from 'node:util';
import { siteResponse, WEB_HOST } from './site';
import type { ServerResponse } from 'node:http';

const run = promisify(execFile);

/**
 * The clip the build makes too: a 600 s WebM of about 60 kbit/s with a key frame every second:
 * long enough for a session of seeks far into it, small enough to make quickly.
 */
async function makeClip(folder: string): Promise<string> {
  const out = join(folder, 'clip.webm');
  await run('ffmpeg', [
    '-hide_banner',
    '-loglevel',
    'error',
    '-nostdin',
    '-f',
    'lavfi',
    '-i',
    'testsrc=size=160x90:rate=10:duration=600',
    '-c:v',
    'libvpx',
    '-b:v',
    '60k',
    '-g',
    '10',
    '-deadline',
    'realtime',
    '-cpu-used',
    '8',
    '-an',
    '-cues_to_front',
    '1',
    '-y',
    out,
  ]);
  return out;
}

/** While held, the bytes of the clip that still arrive: its header and its first seconds. */
const HELD_BYTES = 64 * 1024;
const HOLD_POLL_MS = 100;
let held = false;

/**
 * Sends the part of the clip that begins at byte `start`: whole, or, while held, only what lies
 * within the clip's first bytes, and the rest once released.
 */
function sendMedia(res: ServerResponse, body: Buffer, start: number): void {
  if (!held) return void res.end(body);
  const now = Math.max(0, Math.min(body.length, HELD_BYTES - start));
  res.write(body.subarray(0, now));
  const rest = (): void => {
    if (res.destroyed) return;
    if (held) return void setTimeout(rest, HOLD_POLL_MS);
    res.end(body.subarray(now));
  };
  rest();
}

async function main(seekMs: number, folder: string, givenClip?: string): Promise<void> {
  const keyPath = join(folder, 'site.key');
  const certPath = join(folder, 'site.crt');
  const [clipPath] = await Promise.all([
    givenClip ?? makeClip(folder),
    run('openssl', [
      'req',
      '-x509',
      '-newkey',
      'rsa:2048',
      '-nodes',
      '-days',
      '1',
      '-subj',
      `/CN=${WEB_HOST}`,
      '-keyout',
      keyPath,
      '-out',
      certPath,
    ]),
  ]);
  const clip = await readFile(clipPath);
  const site = createHttpsServer({ key: await readFile(keyPath), cert: await readFile(certPath) }, (req, res) => {
    const url = new URL(req.url ?? '/', 'https://x');
    const r = siteResponse(req.headers.host ?? '', url.pathname, clip, req.headers.range, seekMs);
    res.writeHead(r.status, r.headers);
    if (r.headers['content-type'] === 'video/webm' && Buffer.isBuffer(r.body)) {
      sendMedia(res, r.body, Number(/^bytes (\d+)-/.exec(r.headers['content-range'] ?? '')?.[1] ?? 0));
    } else {
      res.end(r.body);
    }
  });
  await new Promise<void>((resolve) => site.listen(0, '127.0.0.1', resolve));
  const sitePort = (site.address() as AddressInfo).port;

  const proxy = createHttpServer((_req, res) => res.writeHead(405).end());
  proxy.on('connect', (_req, client, head) => {
    const upstream = connect(sitePort, '127.0.0.1', () => {
      client.write('HTTP/1.1 200 Connection Established\r\n\r\n');
      upstream.write(head);
      upstream.pipe(client);
      client.pipe(upstream);
    });
    upstream.on('error', () => client.destroy());
    client.on('error', () => upstream.destroy());
  });
  await new Promise<void>((resolve) => proxy.listen(0, '127.0.0.1', resolve));
  process.stdout.write(`proxy ${(proxy.address() as AddressInfo).port}\n`);
  const input = createInterface({ input: process.stdin });
  input.on('line', (line) => {
    if (line !== 'hold' && line !== 'release') return;
    held = line === 'hold';
    process.stdout.write(held ? 'held\n' : 'released\n');
  });
  input.on('close', () => process.exit(0));
}

const { values, positionals } = parseArgs({ options: { 'seek-ms': { type: 'string', default: '0' } }, allowPositionals: true });
main(Number(values['seek-ms']) || 0, positionals[0] ?? '.', positionals[1]).catch((e) => {
  process.stderr.write(`${e}\n`);
  process.exit(1);
});
