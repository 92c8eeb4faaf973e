// The built page in Chromium as one member of a room of the real rooms server, watching a
// streaming title; a second member in Node. Times how long an intent of the page's member (the
// overlay's toggle reported by the streaming webview, and the space key) takes to change the
// other member's room state, and what one webview report costs the page. Figures only.
import { join } from 'node:path';
import { parseArgs } from 'node:util';
import type { PlaybackState } from '@ruvo/protocol';
import { choose, fill, leaveAll } from '../../web/tests/page/support/members';
import { emit, startPageStage } from '../../web/tests/page/support/page-stage';
import { TestShell } from '../../web/tests/page/support/test-shell';
import { createRoom } from '../../web/tests/rooms/support/member';
import { startRooms, tempDb } from '../../web/tests/rooms/support/rooms-server';
import { until } from '../../web/tests/rooms/support/wait';

const { values: opt } = parseArgs({ options: { rounds: { type: 'string', default: '30' } } });
const ROUNDS = Number(opt.rounds);
const REPORTS = 2000;
const repo = process.env.RUVO_REPO!;
const WATCH = 'https://play.max.com/video/watch/bench/1';

const snap = (t: number, paused: boolean) => ({
  kind: 'tick',
  present: true,
  overlay: true,
  t,
  paused,
  ended: false,
  rate: 1,
  rs: 4,
  seeking: false,
  dur: 3000,
  title: 'Bench | HBO Max',
  controlsMasked: 3,
  show: 'Bench',
  ep: '',
  art: null,
});

function summary(ms: number[]): string {
  const s = [...ms].sort((a, b) => a - b);
  const at = (q: number) => s[Math.min(s.length - 1, Math.floor(q * s.length))]!;
  return `median ${at(0.5).toFixed(1)} ms, p95 ${at(0.95).toFixed(1)} ms, max ${s.at(-1)!.toFixed(1)} ms (${s.length} rounds)`;
}

const db = await tempDb();
const rooms = await startRooms(db.path);
const stage = await startPageStage(join(repo, 'web'));
const code = await createRoom(rooms.base, 'caio', 'intimate');
const [caio] = await fill(rooms.base, code, ['caio']);
try {
  const shell = new TestShell(rooms.base, { uid: 'ana', name: 'Ana' });
  const page = await stage.open(shell);
  await page.waitForSelector('#home:not([hidden])');
  await page.click('#open-join');
  await page.fill('#code', code);
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => document.getElementById('count')?.textContent === '2');
  await choose(caio!, { provider: 'hbo', id: WATCH, title: 'Bench', durationSec: 3000 });
  await page.waitForFunction(() => document.body.classList.contains('watching'));

  /** Acts, and answers how long until the other member's room is `paused`; then lets the page's player follow. */
  async function round(act: () => Promise<void>, paused: boolean): Promise<number> {
    const mark = shell.calls.length;
    const start = performance.now();
    await act();
    await until('the other member', () => (caio!.client.state as PlaybackState | undefined)?.paused === paused, 10000, 1);
    const took = performance.now() - start;
    const action = paused ? 'pause' : 'play';
    await until('the page', () => shell.calls.slice(mark).some((c) => c.cmd === 'hbo_cmd' && c.args.action === action));
    await emit(page, 'hbo-state', { state: snap(caio!.client.state!.anchorMediaTime, paused), url: WATCH });
    return took;
  }

  const overlay: number[] = [];
  const keys: number[] = [];
  for (let i = 0; i < ROUNDS; i++) {
    const intent = { kind: 'ruvo:toggle', present: true, overlay: true };
    overlay.push(await round(() => emit(page, 'hbo-state', { state: intent, url: WATCH }), i % 2 === 0 ? false : true));
  }
  for (let i = 0; i < ROUNDS; i++) {
    keys.push(await round(() => page.keyboard.press('Space'), (caio!.client.state as PlaybackState).paused ? false : true));
  }

  // One report as the webview sends several a second: handled whole, in the page.
  const perReport = await page.evaluate(
    ([n, url, base]) => {
      const handlers = window.__ruvoListeners['hbo-state'] ?? [];
      const start = performance.now();
      for (let i = 0; i < n; i++) {
        for (const h of handlers) h({ payload: { state: { ...base, t: 10 + i / 4 }, url } });
      }
      return (performance.now() - start) / n;
    },
    [REPORTS, WATCH, snap(10, true)] as const,
  );

  console.log(`overlay toggle on the page to the other member's state: ${summary(overlay)}`);
  console.log(`space key on the page to the other member's state:      ${summary(keys)}`);
  console.log(`one webview report handled by the page:                 ${(perReport * 1000).toFixed(1)} µs (mean of ${REPORTS})`);
} finally {
  await leaveAll([caio!]);
  await stage.close();
  await rooms.stop();
  await db.remove();
}
