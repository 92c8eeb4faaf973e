// What a viewer's program holds when the friends dialog shows friends whose avatars are the
// largest pictures the rooms server takes (a GIF of two 4096 x 4096 frames, 23 KB), or phone
// photos (--picture photo): the real ruvo-e2e against the real ruvo-rooms. Prints the summed
// proportional set size (PSS) of the program's process tree before the dialog opens and at most
// in the 20 s after every picture is drawn, and the load average. Figures only.
import { execFileSync } from 'node:child_process';
import { readdirSync, readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { parseArgs } from 'node:util';
import { launchInProgram } from '../../web/tests/engine/support/webkit';
import { startRooms, tempDb } from '../../web/tests/rooms/support/rooms-server';

const { values: opt } = parseArgs({
  options: {
    rooms: { type: 'string' },
    friends: { type: 'string', default: '3' },
    picture: { type: 'string', default: 'gif' },
    screenshot: { type: 'string', default: '' },
  },
});
if (opt.rooms) process.env.RUVO_ROOMS_BINARY = opt.rooms;
const friends = Number(opt.friends);
const photo = opt.picture === 'photo';
/** How long the page waits before it opens the dialog, and (five times) after the pictures show. */
const SETTLE_MS = 4000;
const LOOKS = 20;

/** The program's process tree: `root` and every process under it. */
function tree(root: number): number[] {
  const parents = new Map<number, number>();
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, 'utf8');
      parents.set(Number(name), Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]));
    } catch {
      // gone meanwhile
    }
  }
  const all = [root];
  for (let i = 0; i < all.length; i++) for (const [child, parent] of parents) if (parent === all[i]) all.push(child);
  return all;
}

function comm(pid: number): string {
  try {
    return readFileSync(`/proc/${pid}/comm`, 'utf8').trim();
  } catch {
    return '';
  }
}

/** The program this process started (its WebKit processes under it), not the X server beside it. */
const program = (): number | undefined => tree(process.pid).find((p) => comm(p) === 'ruvo-e2e');

function pssMiB(): number {
  const root = program();
  let kb = 0;
  for (const p of root ? tree(root) : []) {
    try {
      const m = /^Pss:\s+(\d+) kB/m.exec(readFileSync(`/proc/${p}/smaps_rollup`, 'utf8'));
      if (m) kb += Number(m[1]);
    } catch {
      // gone meanwhile
    }
  }
  return kb / 1024;
}

function screenshot(file: string): void {
  const environ = readFileSync(`/proc/${program()}/environ`, 'utf8').split('\0');
  const value = (name: string): string => environ.find((v) => v.startsWith(`${name}=`))?.slice(name.length + 1) ?? '';
  execFileSync('import', ['-window', 'root', '-display', value('DISPLAY'), file]);
}

const db = await tempDb();
const rooms = await startRooms(db.path);
try {
  const post = async (path: string, who: string, body: string | Buffer, type = 'application/json'): Promise<number> => {
    const res = await fetch(rooms.base + path, {
      method: 'POST',
      headers: { Authorization: `Bearer dev:${who}:${who}`, 'Content-Type': type },
      body: new Uint8Array(Buffer.from(body)),
    });
    await res.arrayBuffer();
    return res.status;
  };
  // Two 4096 x 4096 frames of one colour each, or a 4032 x 3024 gradient.
  const file = join(dirname(db.path), photo ? 'avatar.jpg' : 'avatar.gif');
  execFileSync(
    'convert',
    photo
      ? ['-size', '4032x3024', 'gradient:red-blue', '-quality', '90', file]
      : ['-size', '4096x4096', 'xc:red', 'xc:blue', '-loop', '0', file],
  );
  const picture = readFileSync(file);
  // The viewer exists once it has asked anything.
  await fetch(`${rooms.base}/v1/me`, { headers: { Authorization: 'Bearer dev:viewer:viewer' } });
  for (let i = 0; i < friends; i++) {
    const who = `friend${i}`;
    const status = await post('/v1/me/image?kind=avatar', who, picture, 'application/octet-stream');
    if (status !== 200) throw new Error(`the upload was refused: ${status}`);
    await post('/v1/friends', who, JSON.stringify({ uid: 'dev-viewer' }));
    await post(`/v1/friends/dev-${who}/accept`, 'viewer', '{}');
  }

  const kit = readFileSync(join(process.env.RUVO_REPO!, 'native/shell/tests/page-kit.js'), 'utf8');
  const page = readFileSync(join(process.env.RUVO_REPO!, 'bench/avatar-memory/viewer-page.js'), 'utf8');
  const figures: { before?: number; shown?: number; sizes?: string[] } = {};
  const looks: Promise<void>[] = [];
  const onLine = (line: string): void => {
    if (!line.startsWith('{"step"')) return;
    const { step, value } = JSON.parse(line) as { step: string; value: unknown };
    if (step === 'failure') throw new Error(String(value));
    if (step === 'loaded') {
      looks.push(new Promise((r) => setTimeout(r, SETTLE_MS / 2)).then(() => void (figures.before = pssMiB())));
    } else if (step === 'shown') {
      figures.sizes = value as string[];
      // An animation decodes its frames as it plays: the highest of LOOKS looks, a second apart.
      looks.push(
        (async () => {
          if (opt.screenshot) screenshot(opt.screenshot);
          figures.shown = 0;
          for (let i = 0; i < LOOKS; i++) {
            await new Promise((r) => setTimeout(r, 1000));
            figures.shown = Math.max(figures.shown, pssMiB());
          }
        })(),
      );
    }
  };
  const script = `{\nwindow.bench = ${JSON.stringify({ friends, settleMs: SETTLE_MS })};\n${kit}\n${page}\n}\n`;
  const env = { RUVO_ROOMS: rooms.base, RUVO_DEV_USER: 'viewer:viewer', GSK_RENDERER: 'cairo', WEBKIT_DISABLE_DMABUF_RENDERER: '1' };
  const running = await launchInProgram(script, env, 600000, onLine);
  try {
    await running.finished;
    await Promise.all(looks);
  } finally {
    await running.stop();
  }
  const what = photo ? 'a 4032x3024 JPEG' : 'a GIF of two 4096x4096 frames';
  console.log(`ruvo-rooms: ${process.env.RUVO_ROOMS_BINARY}`);
  console.log(`${friends} friends, each with ${what} (${picture.length} bytes) as avatar`);
  console.log(`pictures as the page decoded them: ${figures.sizes?.join(', ')}`);
  console.log(
    `program tree PSS: ${figures.before?.toFixed(0)} MiB before the dialog, ` +
      `${figures.shown?.toFixed(0)} MiB at most in the ${LOOKS} s after every picture was drawn`,
  );
  console.log(`load average: ${readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ')}`);
} finally {
  await rooms.stop();
  await db.remove();
}
