// The page's video player and sync client in both engines: Chromium, where the page was first
// tried, and WebKitGTK inside the real program, where it runs. The media comes from a loopback
// https server; the two engines' outcomes are printed side by side.
import { mkdtemp, readFile, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { bundleForPage } from '../browser/support/bundle';
import { launchChromium } from '../browser/support/chromium';
import { makeClip, makeMp4Clip } from '../browser/support/clip';
import { type MediaServer, startMediaServer } from '../browser/support/media-server';
import type * as PageModule from './media-page';
import { SCENARIOS, type Clips, type Outcome } from './media-page';
import { startNullSink } from './support/pulse';
import { loopbackCert } from './support/tls';
import { runInProgram } from './support/webkit';

declare global {
  interface Window {
    media: typeof PageModule;
  }
}

/** The slow link carries this share of the clip's bit rate. */
const SLOW_SHARE = 0.7;
/** How long the held clip's later bytes stay away after its first request, in ms. */
const HOLD_MS = 7000;
const ENGINE_RUN_MS = 300000;
/** WebKit lets a script evaluated by the program start media for about a second after it ran. */
const GESTURE_GONE_MS = 3000;

/**
 * WebKit runs twice: with no audio output at all, and with a PulseAudio null sink as its output.
 * With the null sink WebKit's playback stutters, and now and then freezes after a seek until the
 * source is loaded again; whether a real desktop does the same is not known, so that run is shown
 * beside the others and judged only on whether the player gets every seek running again.
 */
const ENGINES = ['chromium', 'webkit', 'webkit+pulse'] as const;
type Engine = (typeof ENGINES)[number];
const JUDGED: Engine[] = ['chromium', 'webkit'];
const JUDGED_WITH_NULL_SINK = ['every seek runs on'];

let dir: string;
let server: MediaServer;
const outcomes: Record<Engine, Record<string, Outcome>> = { chromium: {}, webkit: {}, 'webkit+pulse': {} };

/** The clips one engine plays; the held one is its own, released some seconds after it is first asked for. */
function clipsFor(engine: Engine, clip: Buffer): Clips {
  const held = `/held-${engine}.webm`;
  server.media(held, clip, Math.floor(clip.length / 4));
  void server.requested(held).then(() => setTimeout(() => server.release(held), HOLD_MS));
  return {
    clip: `${server.origin}/clip.webm`,
    slow: `${server.origin}/slow.webm`,
    held: server.origin + held,
    mp4: `${server.origin}/clip.mp4`,
  };
}

beforeAll(
  async () => {
    dir = await mkdtemp(join(tmpdir(), 'ruvo-engines-'));
    const [cert, clipPath, longPath, mp4Path, script] = await Promise.all([
      loopbackCert(dir),
      makeClip(dir, 10, true),
      mkdtemp(join(dir, 'long-')).then((d) => makeClip(d, 20, true)),
      makeMp4Clip(dir),
      bundleForPage(join(__dirname, 'media-page.ts'), 'media'),
    ]);
    const [clip, long, mp4] = await Promise.all([readFile(clipPath), readFile(longPath), readFile(mp4Path)]);
    server = await startMediaServer(cert);
    server.route('/', 'text/html', '<!doctype html><body><script src="/page.js"></script></body>');
    server.route('/page.js', 'text/javascript', script);
    server.media('/clip.webm', clip);
    server.media('/clip.mp4', mp4);
    server.media('/slow.webm', long, Infinity, Math.floor((SLOW_SHARE * long.length) / 20));

    const browser = await launchChromium();
    try {
      const context = await browser.newContext({ ignoreHTTPSErrors: true });
      const page = await context.newPage();
      await page.goto(server.origin + '/');
      const clips = clipsFor('chromium', clip);
      for (const name of Object.keys(SCENARIOS)) {
        outcomes.chromium[name] = await page.evaluate(({ name, clips }) => window.media.runOne(name, clips), { name, clips });
      }
    } finally {
      await browser.close();
    }

    const inProgram = async (engine: Engine, env: Record<string, string>) => {
      const clips = clipsFor(engine, clip);
      const post = 'window.webkit.messageHandlers.ruvoE2E.postMessage';
      const run = await runInProgram(
        // The hook's script counts as a click for a moment: start the scenarios well after it.
        `${script}\nsetTimeout(() => window.media.runAll(${JSON.stringify(clips)}, (line) => ${post}(line)).then(() => ${post}('done')), ${GESTURE_GONE_MS});`,
        { RUVO_E2E_CERT: cert.certPath, ...env },
        ENGINE_RUN_MS,
      );
      for (const line of run.lines) {
        if (!line.startsWith('{')) continue;
        const { name, ...outcome } = JSON.parse(line) as Outcome & { name: string };
        outcomes[engine][name] = outcome;
      }
    };
    // No sound server at all: the engine finds no audio output.
    await inProgram('webkit', { PULSE_SERVER: 'unix:/nonexistent' });
    const sink = await startNullSink();
    try {
      await inProgram('webkit+pulse', { PULSE_SERVER: sink.server });
    } finally {
      await sink.stop();
    }
  },
  2 * ENGINE_RUN_MS + 120000,
);

afterAll(async () => {
  const width = Math.max(...Object.keys(SCENARIOS).map((n) => n.length));
  const rows = Object.keys(SCENARIOS).flatMap((name) =>
    ENGINES.map((engine) => {
      const o = outcomes[engine][name];
      return `${engine === 'chromium' ? name.padEnd(width) : ''.padEnd(width)}  ${engine.padEnd(12)} ${o ? (o.ok ? 'ok  ' : 'FAIL') : 'none'}  ${o?.seen ?? ''}`;
    }),
  );
  console.log(
    [`the page video in both engines (webkit+pulse shown, judged only on: ${JUDGED_WITH_NULL_SINK.join(', ')})`, ...rows].join('\n'),
  );
  await server?.close();
  await rm(dir, { recursive: true, force: true });
});

const judge = (engine: Engine, name: string): void => {
  const o = outcomes[engine][name];
  expect(o, `no outcome from ${engine}`).toBeDefined();
  expect(o!.ok, o!.seen).toBe(true);
};

describe.each(JUDGED)('in %s', (engine) => {
  it.each(Object.keys(SCENARIOS))('%s', (name) => judge(engine, name));
});

describe('in webkit with a PulseAudio null sink', () => {
  it.each(JUDGED_WITH_NULL_SINK)('%s', (name) => judge('webkit+pulse', name));
});
