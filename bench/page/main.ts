// The page's drawing costs in Chromium at the window's default size: the live-room list with
// faces (50 and 200 rooms) and a chat growing to 2000 lines. Prints figures; never fails.
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { startPageStage } from '../../web/tests/page/support/page-stage';
import { TestShell } from '../../web/tests/page/support/test-shell';
import type * as Probe from './probe';

declare global {
  interface Window {
    probe: typeof Probe;
  }
}

const RUNS = 21;
const repo = process.env.RUVO_REPO!;

/** The probe as one classic script for the page; the page's aliases are read where they live. */
async function probeScript(): Promise<string> {
  const { aliases } = await import(pathToFileURL(join(repo, 'web/aliases.mjs')).href);
  const { build } = createRequire(join(repo, 'web/package.json'))('esbuild');
  const result = await build({
    entryPoints: [join(repo, 'bench/page/probe.ts')],
    bundle: true,
    format: 'iife',
    globalName: 'probe',
    target: 'es2022',
    write: false,
    alias: aliases,
    logLevel: 'silent',
  });
  return result.outputFiles[0]!.text;
}

const stage = await startPageStage(join(repo, 'web'));
try {
  // Nobody signed in: the page starts and stays on the entry screen, leaving the probe alone.
  const page = await stage.open(new TestShell('http://127.0.0.1:9', null));
  await page.waitForSelector('#entry:not([hidden])');
  await page.addScriptTag({ content: await probeScript() });
  const list50 = await page.evaluate((runs) => window.probe.roomList(50, runs), RUNS);
  const list200 = await page.evaluate((runs) => window.probe.roomList(200, runs), RUNS);
  const refresh200 = await page.evaluate((runs) => window.probe.roomRefresh(200, runs), RUNS);
  const chat = await page.evaluate(() => window.probe.chat(2000, 100));
  console.log(`room list, 50 rooms with faces:   ${list50.toFixed(2)} ms (median of ${RUNS})`);
  console.log(`room list, 200 rooms with faces:  ${list200.toFixed(2)} ms (median of ${RUNS}; target 16 ms)`);
  console.log(`room list, refresh of 200, 10 changed: ${refresh200.toFixed(2)} ms (median of ${RUNS})`);
  console.log(`chat, per line, lines 1-100:       ${chat.firstMs.toFixed(3)} ms`);
  console.log(
    `chat, per line, lines 1901-2000:   ${chat.lastMs.toFixed(3)} ms (same as the first when a line costs no more work as the chat grows)`,
  );
  console.log(`chat of 2000 lines scrolls: ${chat.scrolls}; shows its last line: ${chat.atEnd}`);
} finally {
  await stage.close();
}
