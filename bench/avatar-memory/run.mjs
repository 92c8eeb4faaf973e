// What a viewer's program holds when the friends dialog shows friends whose avatars are the
// largest pictures the rooms server takes (a GIF of two 4096 x 4096 frames, 23 KB), or phone
// photos (--picture photo): the real
// ruvo-e2e under Xvfb against the real ruvo-rooms. Prints the summed proportional set size
// (PSS) of the program's process tree before the dialog opens and at most in the 20 s after
// every picture is drawn,
// and the load average. A benchmark: it prints figures and never fails.
import { execFileSync, spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
const arg = (name, fallback) => {
  const at = process.argv.indexOf(`--${name}`);
  return at > 0 ? process.argv[at + 1] : fallback;
};
const roomsBinary = arg('rooms', process.env.RUVO_ROOMS_BINARY ?? join(root, 'build/rooms-server/ruvo-rooms'));
const e2eBinary = arg('e2e', join(root, 'build/native/shell/ruvo-e2e'));
const friends = Number(arg('friends', '3'));
const home = mkdtempSync(join(tmpdir(), 'ruvo-avatar-memory-'));
const children = [];
const cleanUp = () => {
  for (const child of children) child.kill('SIGTERM');
  rmSync(home, { recursive: true, force: true });
};
process.on('exit', cleanUp);

// The server, and the address it says it listens on.
const rooms = spawn(roomsBinary, ['--dev', '--listen', '127.0.0.1:0', '--db', join(home, 'rooms.db')]);
children.push(rooms);
const base = await new Promise((resolve, reject) => {
  let said = '';
  const look = (chunk) => {
    said += chunk;
    const m = said.match(/listening on (127\.0\.0\.1:\d+)/);
    if (m) resolve(`http://${m[1]}`);
  };
  rooms.stdout.on('data', look);
  rooms.stderr.on('data', look);
  rooms.on('exit', () => reject(new Error(`ruvo-rooms ended: ${said}`)));
});

const post = async (path, who, body, type = 'application/json') => {
  const res = await fetch(base + path, {
    method: 'POST',
    headers: { Authorization: `Bearer dev:${who}:${who}`, 'Content-Type': type },
    body,
  });
  return { status: res.status, body: await res.json().catch(() => ({})) };
};

// The avatar: a GIF of two 4096 x 4096 frames, each of one colour, or a phone photo of
// 4032 x 3024 (a gradient, as a JPEG).
const picture = arg('picture', 'gif');
const picturePath = join(home, picture === 'photo' ? 'photo.jpg' : 'large.gif');
execFileSync(
  'convert',
  picture === 'photo'
    ? ['-size', '4032x3024', 'gradient:red-blue', '-quality', '90', picturePath]
    : ['-size', '4096x4096', 'xc:red', 'xc:blue', '-loop', '0', picturePath],
);
const gif = readFileSync(picturePath);
const screenshot = arg('screenshot', '');

// The viewer exists once it has asked anything.
await fetch(`${base}/v1/me`, { headers: { Authorization: 'Bearer dev:viewer:viewer' } });
for (let i = 0; i < friends; i++) {
  const who = `friend${i}`;
  const upload = await post('/v1/me/image?kind=avatar', who, gif, 'application/octet-stream');
  if (upload.status !== 200) throw new Error(`upload: ${upload.status} ${JSON.stringify(upload.body)}`);
  await post('/v1/friends', who, JSON.stringify({ uid: 'dev-viewer' }));
  await post(`/v1/friends/dev-${who}/accept`, 'viewer', '{}');
}

// The program's process tree: the program and every process it started, WebKit's included.
const tree = (pid) => {
  const parents = new Map();
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, 'utf8');
      parents.set(Number(name), Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]));
    } catch {}
  }
  const all = [pid];
  for (let i = 0; i < all.length; i++) for (const [child, parent] of parents) if (parent === all[i]) all.push(child);
  return all;
};
const comm = (pid) => {
  try {
    return readFileSync(`/proc/${pid}/comm`, 'utf8').trim();
  } catch {
    return '';
  }
};
// The program's own tree, without the X server that xvfb-run started beside it.
const pssMiB = (launcher) => {
  const program = tree(launcher).find((p) => comm(p) === 'ruvo-e2e');
  let kb = 0;
  for (const p of program ? tree(program) : []) {
    try {
      const m = readFileSync(`/proc/${p}/smaps_rollup`, 'utf8').match(/^Pss:\s+(\d+) kB/m);
      if (m) kb += Number(m[1]);
    } catch {}
  }
  return kb / 1024;
};

const kit = readFileSync(join(root, 'native/shell/tests/page-kit.js'), 'utf8');
const page = readFileSync(join(root, 'bench/avatar-memory/viewer-page.js'), 'utf8');
writeFileSync(join(home, 'page.js'), `{\nwindow.benchFriends = ${friends};\n${kit}\n${page}\n}\n`);
const env = {
  ...process.env,
  HOME: home,
  XDG_DATA_HOME: join(home, 'data'),
  XDG_CACHE_HOME: join(home, 'cache'),
  XDG_CONFIG_HOME: join(home, 'config'),
  GTK_A11Y: 'none',
  NO_AT_BRIDGE: '1',
  AT_SPI_BUS_ADDRESS: `unix:path=${home}/no-accessibility-bus`,
  GSK_RENDERER: 'cairo',
  WEBKIT_DISABLE_DMABUF_RENDERER: '1',
  RUVO_ROOMS: base,
  RUVO_DEV_USER: 'viewer:viewer',
  RUVO_E2E_INSTANCE: `avatar-memory-${process.pid}`,
  RUVO_E2E_SCRIPT: join(home, 'page.js'),
};
delete env.WAYLAND_DISPLAY;
const program = spawn('xvfb-run', ['-a', '-s', '-screen 0 1280x760x24', 'dbus-run-session', '--', e2eBinary], {
  env,
  stdio: ['pipe', 'pipe', 'inherit'],
});
children.push(program);
const settle = () => new Promise((r) => setTimeout(r, 5000));
const load = () => readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ');
const figures = {};
for await (const line of createInterface({ input: program.stdout })) {
  if (!line.startsWith('{"step"')) {
    if (line === 'done') break;
    continue;
  }
  const { step, value } = JSON.parse(line);
  if (step === 'failure') throw new Error(value);
  if (step === 'loaded') {
    await settle();
    figures.before = pssMiB(program.pid);
    program.stdin.write('open\n');
  } else if (step === 'shown') {
    // An animation decodes its frames as it plays: the highest of 20 looks, a second apart.
    figures.shown = 0;
    for (let i = 0; i < 20; i++) {
      await new Promise((r) => setTimeout(r, 1000));
      figures.shown = Math.max(figures.shown, pssMiB(program.pid));
    }
    figures.sizes = value;
    if (screenshot) {
      // The program's display, as xvfb-run gave it.
      const viewer = tree(program.pid).find((p) => comm(p) === 'ruvo-e2e');
      const seen = Object.fromEntries(
        readFileSync(`/proc/${viewer}/environ`, 'utf8')
          .split('\0')
          .filter((v) => v.startsWith('DISPLAY=') || v.startsWith('XAUTHORITY='))
          .map((v) => v.split(/=(.*)/s).slice(0, 2)),
      );
      execFileSync('import', ['-window', 'root', '-display', seen.DISPLAY, screenshot], {
        env: { ...process.env, XAUTHORITY: seen.XAUTHORITY },
      });
    }
    program.stdin.write('quit\n');
  }
}
console.log(`ruvo-rooms: ${roomsBinary}`);
const what = picture === 'photo' ? 'a 4032x3024 JPEG' : 'a GIF of two 4096x4096 frames';
console.log(`${friends} friends, each with ${what} (${gif.length} bytes) as avatar`);
console.log(`pictures as the page decoded them: ${figures.sizes?.join(', ')}`);
console.log(
  `program tree PSS: ${figures.before?.toFixed(0)} MiB before the dialog, ${figures.shown?.toFixed(0)} MiB at most in the 20 s after every picture was drawn`,
);
console.log(`load average: ${load()}`);
process.exit(0);
