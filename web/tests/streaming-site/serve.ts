// The fake streaming site as a real https server on loopback, behind a CONNECT proxy that sends
// every host to it: a program whose network session uses the proxy (and, in test builds,
// ignores certificate errors) reaches the service's host names here.
// Usage: node streaming-site.mjs <folder> [clip]; without a clip it makes one. Prints "proxy <port>" once both listen, and ends
// when its standard input closes.
import { execFile } from 'node:child_process';
import { readFile } from 'node:fs/promises';
import { createServer as createHttpServer } from 'node:http';
import { createServer as createHttpsServer } from 'node:https';
import { connect, type AddressInfo } from 'node:net';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { siteResponse, WEB_HOST } from './site';

const run = promisify(execFile);

/** The clip the build makes too: a 50 s WebM with a key frame every second: long enough for seeks far into it, quick to make. */
async function makeClip(folder: string): Promise<string> {
  const out = join(folder, 'clip.webm');
  await run('ffmpeg', ['-hide_banner', '-loglevel', 'error', '-nostdin', '-f', 'lavfi', '-i',
    'testsrc=size=160x90:rate=25:duration=50', '-c:v', 'libvpx', '-b:v', '300k', '-g', '25', '-deadline', 'realtime',
    '-cpu-used', '8', '-an', '-cues_to_front', '1', '-y', out]);
  return out;
}

async function main(folder: string, givenClip?: string): Promise<void> {
  const keyPath = join(folder, 'site.key');
  const certPath = join(folder, 'site.crt');
  const [clipPath] = await Promise.all([
    givenClip ?? makeClip(folder),
    run('openssl', ['req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-days', '1', '-subj', `/CN=${WEB_HOST}`,
      '-keyout', keyPath, '-out', certPath]),
  ]);
  const clip = await readFile(clipPath);
  const site = createHttpsServer({ key: await readFile(keyPath), cert: await readFile(certPath) }, (req, res) => {
    const url = new URL(req.url ?? '/', 'https://x');
    const r = siteResponse(req.headers.host ?? '', url.pathname, clip, req.headers.range);
    res.writeHead(r.status, r.headers).end(r.body);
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
  process.stdin.resume();
  process.stdin.on('end', () => process.exit(0));
}

main(process.argv[2] ?? '.', process.argv[3]).catch((e) => {
  process.stderr.write(`${e}\n`);
  process.exit(1);
});
