// Baseline for the rooms benchmark: the same fan-out written plainly on Node's `ws` package.
// Rooms by path ("/rooms/<n>"); "hello" gets a "welcome", every intent becomes a "state"
// for every member with that member's own seq, as the rooms server does. Prints its port.
//
//   node bench/rooms/baseline.mjs [port]
import { createRequire } from 'node:module';
import http from 'node:http';

const require = createRequire(new URL('../../web/package.json', import.meta.url));
const { WebSocketServer } = require('ws');

const rooms = new Map();
const server = http.createServer((_, res) => res.writeHead(404).end());
const wss = new WebSocketServer({ server, maxPayload: 16 * 1024 });

function roomOf(path) {
  let room = rooms.get(path);
  if (!room) {
    room = {
      members: new Set(),
      playback: { paused: true, rate: 1, anchorMediaTime: 0, anchorServerTime: 0, waitingFor: [], version: 0, content: null },
    };
    rooms.set(path, room);
  }
  return room;
}

function send(member, type, d) {
  // The seq goes first in d, as the rooms server writes it; one text per frame and member.
  member.ws.send(`{"v":1,"t":"${type}","d":{"seq":${++member.seq}${d.length > 2 ? ',' + d.slice(1) : '}'}}`);
}

wss.on('connection', (ws, req) => {
  const room = roomOf(req.url.split('?')[0]);
  const member = { ws, seq: 0, clientId: null };
  ws.on('message', (data, isBinary) => {
    let f;
    try {
      f = JSON.parse(data.toString());
    } catch {
      return ws.send('{"v":1,"t":"error","d":{"message":"bad"}}');
    }
    const d = f.d || {};
    const now = performance.now();
    switch (f.t) {
      case 'hello':
        member.clientId = d.clientId;
        room.members.add(member);
        send(
          member,
          'welcome',
          JSON.stringify({
            playback: room.playback,
            you: { permissions: ['content'], role: 'member' },
            participants: [...room.members].map((m) => ({ clientId: m.clientId })),
          }),
        );
        break;
      case 'clock.ping':
        ws.send(JSON.stringify({ v: 1, t: 'clock.pong', d: { c0: d.c0, s1: now, s2: performance.now() } }));
        break;
      case 'intent.seek': {
        const p = room.playback;
        p.anchorMediaTime = Math.max(0, d.toMediaTime);
        p.anchorServerTime = now;
        p.version += 1;
        const body = JSON.stringify({ cause: { by: member.clientId, kind: f.t }, playback: p });
        for (const m of room.members) send(m, 'state', body);
        break;
      }
      default:
        break;
    }
  });
  ws.on('close', () => room.members.delete(member));
});

// The same accept backlog as the floor and ruvo-rooms (the system's limit): with Node's default
// of 511, members that all connect at once were refused now and then.
server.listen(Number(process.argv[2] || 0), '127.0.0.1', 4096, () => {
  console.log(`listening on 127.0.0.1:${server.address().port}`);
});
