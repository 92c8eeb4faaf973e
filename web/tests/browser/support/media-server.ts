// A loopback HTTP server for browser tests: serves a page, a script and a clip with Range
// support. A clip's bytes from a chosen offset on can be held back until the test releases
// them, which starves the player and makes it stall; or the clip can come over a slow link.
import { createServer, type IncomingMessage, type RequestListener, type ServerResponse } from 'node:http';
import { createServer as createTlsServer } from 'node:https';
import type { AddressInfo } from 'node:net';

export interface MediaServer {
  /** Base address, "http://127.0.0.1:port" (https with a certificate). */
  readonly origin: string;
  /** Serves `body` with `type` at `path`. */
  route(path: string, type: string, body: string | Buffer): void;
  /**
   * Serves `media` at `path` (as "video/mp4" when the path ends so, else "video/webm"), holding back its bytes from `holdFrom` on, if
   * given, and sending at most `bytesPerSec` bytes a second, if given.
   */
  media(path: string, media: Buffer, holdFrom?: number, bytesPerSec?: number): void;
  /** Lets the held bytes of the clip at `path` flow, now and for every later request. */
  release(path: string): void;
  /** Resolves once the clip at `path` is first asked for. */
  requested(path: string): Promise<void>;
  close(): Promise<void>;
}

interface Media {
  bytes: Buffer;
  holdFrom: number;
  released: Promise<void>;
  release: () => void;
  bytesPerSec: number;
  requested: Promise<void>;
  markRequested: () => void;
}

/** A slow link sends its bytes in this many pieces a second. */
const PIECES_PER_SEC = 10;

/** `tls`: serve https with this key and certificate. */
export async function startMediaServer(tls?: { key: Buffer; cert: Buffer }): Promise<MediaServer> {
  const routes = new Map<string, { type: string; body: string | Buffer }>();
  const medias = new Map<string, Media>();
  const listener: RequestListener = (req, res) => {
    const path = new URL(req.url ?? '/', 'http://x').pathname;
    const m = medias.get(path);
    if (m) return void serveMedia(req, res, m);
    const r = routes.get(path);
    if (!r) return void res.writeHead(404).end();
    res.writeHead(200, { 'Content-Type': r.type, 'Cache-Control': 'no-store' }).end(r.body);
  };
  const server = tls ? createTlsServer(tls, listener) : createServer(listener);
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address() as AddressInfo;
  return {
    origin: `${tls ? 'https' : 'http'}://127.0.0.1:${port}`,
    route: (path, type, body) => void routes.set(path, { type, body }),
    media(path, bytes, holdFrom = Infinity, bytesPerSec = Infinity) {
      let release = () => {};
      const released = new Promise<void>((resolve) => (release = resolve));
      let markRequested = () => {};
      const requested = new Promise<void>((resolve) => (markRequested = resolve));
      medias.set(path, { bytes, holdFrom, released, release, bytesPerSec, requested, markRequested });
    },
    release: (path) => medias.get(path)?.release(),
    requested: (path) => medias.get(path)?.requested ?? Promise.reject(new Error(`no clip at ${path}`)),
    close: () =>
      new Promise<void>((resolve) => {
        server.closeAllConnections();
        server.close(() => resolve());
      }),
  };
}

async function serveMedia(req: IncomingMessage, res: ServerResponse, m: Media): Promise<void> {
  m.markRequested();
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
    'Content-Type': req.url?.split('?')[0]?.endsWith('.mp4') ? 'video/mp4' : 'video/webm',
    'Accept-Ranges': 'bytes',
    'Cache-Control': 'no-store',
    'Content-Length': String(end - start + 1),
  };
  if (range) res.writeHead(206, { ...headers, 'Content-Range': `bytes ${start}-${end}/${size}` });
  else res.writeHead(200, headers);
  let aborted = false;
  res.on('close', () => (aborted = true));
  const heldFrom = Math.max(start, Math.min(end + 1, m.holdFrom));
  if (!(await send(res, m.bytes.subarray(start, heldFrom), m.bytesPerSec, () => aborted))) return;
  if (heldFrom <= end) {
    await m.released;
    if (aborted) return;
  }
  if (!(await send(res, m.bytes.subarray(heldFrom, end + 1), m.bytesPerSec, () => aborted))) return;
  res.end();
}

/** Writes `bytes` at most `bytesPerSec` a second; answers false when the client went away. */
async function send(res: ServerResponse, bytes: Buffer, bytesPerSec: number, aborted: () => boolean): Promise<boolean> {
  if (!Number.isFinite(bytesPerSec)) {
    res.write(bytes);
    return true;
  }
  const piece = Math.max(1, Math.floor(bytesPerSec / PIECES_PER_SEC));
  for (let at = 0; at < bytes.length; at += piece) {
    if (aborted()) return false;
    res.write(bytes.subarray(at, at + piece));
    await new Promise((resolve) => setTimeout(resolve, 1000 / PIECES_PER_SEC));
  }
  return !aborted();
}
