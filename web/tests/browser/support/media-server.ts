// A loopback HTTP server for browser tests: serves a page, a script and a clip with Range
// support. A clip's bytes from a chosen offset on can be held back until the test releases
// them, which starves the player and makes it stall.
import { createServer, type IncomingMessage, type ServerResponse } from 'node:http';
import type { AddressInfo } from 'node:net';

export interface MediaServer {
  /** Base address, "http://127.0.0.1:port". */
  readonly origin: string;
  /** Serves `body` with `type` at `path`. */
  route(path: string, type: string, body: string | Buffer): void;
  /** Serves `media` as "video/webm" at `path`, holding back its bytes from `holdFrom` on, if given. */
  media(path: string, media: Buffer, holdFrom?: number): void;
  /** Lets the held bytes of the clip at `path` flow, now and for every later request. */
  release(path: string): void;
  close(): Promise<void>;
}

interface Media {
  bytes: Buffer;
  holdFrom: number;
  released: Promise<void>;
  release: () => void;
}

export async function startMediaServer(): Promise<MediaServer> {
  const routes = new Map<string, { type: string; body: string | Buffer }>();
  const medias = new Map<string, Media>();
  const server = createServer((req, res) => {
    const path = new URL(req.url ?? '/', 'http://x').pathname;
    const m = medias.get(path);
    if (m) return void serveMedia(req, res, m);
    const r = routes.get(path);
    if (!r) return void res.writeHead(404).end();
    res.writeHead(200, { 'Content-Type': r.type, 'Cache-Control': 'no-store' }).end(r.body);
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address() as AddressInfo;
  return {
    origin: `http://127.0.0.1:${port}`,
    route: (path, type, body) => void routes.set(path, { type, body }),
    media(path, bytes, holdFrom = Infinity) {
      let release = () => {};
      const released = new Promise<void>((resolve) => (release = resolve));
      medias.set(path, { bytes, holdFrom, released, release });
    },
    release: (path) => medias.get(path)?.release(),
    close: () =>
      new Promise<void>((resolve) => {
        server.closeAllConnections();
        server.close(() => resolve());
      }),
  };
}

async function serveMedia(req: IncomingMessage, res: ServerResponse, m: Media): Promise<void> {
  const size = m.bytes.length;
  const range = /^bytes=(\d+)-(\d*)$/.exec(req.headers.range ?? '');
  let start = 0;
  let end = size - 1;
  if (range) {
    start = Number(range[1]);
    if (range[2]) end = Math.min(Number(range[2]), size - 1);
    if (start >= size || start > end) {
      res.writeHead(416, { 'Content-Range': `bytes */${size}` }).end();
      return;
    }
  }
  const headers = {
    'Content-Type': 'video/webm',
    'Accept-Ranges': 'bytes',
    'Cache-Control': 'no-store',
    'Content-Length': String(end - start + 1),
  };
  if (range) res.writeHead(206, { ...headers, 'Content-Range': `bytes ${start}-${end}/${size}` });
  else res.writeHead(200, headers);
  let aborted = false;
  res.on('close', () => (aborted = true));
  const heldFrom = Math.max(start, Math.min(end + 1, m.holdFrom));
  res.write(m.bytes.subarray(start, heldFrom));
  if (heldFrom <= end) {
    await m.released;
    if (aborted) return;
  }
  res.end(m.bytes.subarray(heldFrom, end + 1));
}
