import { describe, expect, it } from 'vitest';
import { FACE_BATCH, FACE_FRESH_MS, FaceCache, frame, imgOk } from './faces';

const IMG = 'https://rooms.ruvo.app/v1/img/' + '0123456789abcdef'.repeat(2);

it.each([
  [IMG, true],
  ['http://127.0.0.1:8787/v1/img/' + 'a'.repeat(32), true],
  [IMG.toUpperCase(), false],
  [IMG.replace('/v1/img/0', '/v1/img/'), false],
  [IMG + 'a', false],
  [IMG + '?x=1', false],
  [IMG + '#f', false],
  ['ftp://h/v1/img/' + 'a'.repeat(32), false],
  ['https:///v1/img/' + 'a'.repeat(32), false],
  [' ' + IMG, false],
  [42, false],
  [null, false],
])('imgOk(%j) is %s', (value, ok) => expect(imgOk(value)).toBe(ok));

/** A face cache over a scripted server: `answer` decides which asked uids come back. */
function cacheWith(answer: (uids: string[]) => string[] | 'fail') {
  let now = 1_000_000;
  const requests: string[][] = [];
  let release: (() => void) | undefined;
  let hold = false;
  let redraws = 0;
  const cache = new FaceCache(
    async (uids) => {
      requests.push(uids);
      if (hold) await new Promise<void>((r) => (release = r));
      const users = answer(uids);
      if (users === 'fail') throw 'error sending request';
      return { ok: true, users: users.map((uid) => ({ uid, name: `nome ${uid}`, avatar: IMG })) };
    },
    () => now,
    () => (redraws += 1),
  );
  return {
    cache,
    requests,
    redraws: () => redraws,
    advance: (ms: number) => (now += ms),
    holdNext: () => (hold = true),
    release: () => {
      hold = false;
      release?.();
    },
  };
}

const uids = (n: number, from = 0): string[] => Array.from({ length: n }, (_, i) => `u${from + i}`);

describe('the face cache', () => {
  it('asks for at most 40 at a time, the rest on the next redraw', async () => {
    const t = cacheWith((asked) => asked);
    await t.cache.ensure(uids(45));
    expect(t.requests.map((r) => r.length)).toEqual([FACE_BATCH]);
    await t.cache.ensure(uids(45));
    expect(t.requests[1]).toEqual(uids(5, 40));
    await t.cache.ensure(uids(45));
    expect(t.requests).toHaveLength(2);
    expect(t.cache.nameOf('u44', 'x')).toBe('nome u44');
  });

  it('drops a call made while a request runs', async () => {
    const t = cacheWith((asked) => asked);
    t.holdNext();
    const first = t.cache.ensure(['a']);
    await t.cache.ensure(['b']);
    t.release();
    await first;
    expect(t.requests).toEqual([['a']]);
  });

  it('asks again for a stored user only after a minute, and for one never answered no sooner', async () => {
    const t = cacheWith((asked) => asked.filter((uid) => uid !== 'ghost'));
    await t.cache.ensure(['ana', 'ghost', '', 'ana']);
    expect(t.requests).toEqual([['ana', 'ghost']]);
    t.advance(FACE_FRESH_MS - 1);
    await t.cache.ensure(['ana', 'ghost']);
    expect(t.requests).toHaveLength(1);
    t.advance(1);
    await t.cache.ensure(['ana', 'ghost']);
    expect(t.requests[1]).toEqual(['ana', 'ghost']);
    expect(t.cache.nameOf('ghost', 'Fantasma')).toBe('Fantasma');
  });

  it('keeps what it had and redraws nothing when the request fails', async () => {
    let fail = false;
    const t = cacheWith((asked) => (fail ? 'fail' : asked));
    await t.cache.ensure(['ana']);
    fail = true;
    t.advance(FACE_FRESH_MS);
    await t.cache.ensure(['ana', 'bia']);
    expect(t.redraws()).toBe(1);
    expect(t.cache.nameOf('ana', 'x')).toBe('nome ana');
    // The failed uids are not asked for again within the minute.
    await t.cache.ensure(['ana', 'bia']);
    expect(t.requests).toHaveLength(2);
  });
});

describe('framing', () => {
  // A stand-in element with a box of the given size.
  const el = (width: number, height: number, className = '') =>
    ({
      style: {} as Record<string, string>,
      classList: { contains: (c: string) => className.split(' ').includes(c) },
      getBoundingClientRect: () => ({ width, height }),
    }) as unknown as HTMLElement;

  it.each([
    ['a wide image in a square', el(100, 100), { x: 10, y: 20, z: 1.5, ar: 2 }, 'auto 150%', '10% 20%'],
    ['a tall image in a square', el(100, 100), { x: 0, y: 100, z: 1.5, ar: 0.5 }, '150% auto', '0% 100%'],
    ['an unlaid banner as 440 by 130', el(0, 0, 'pf-banner'), { x: 50, y: 50, z: 1, ar: 3 }, '100% auto', '50% 50%'],
    ['an unlaid face as square', el(0, 0), { x: 50, y: 50, z: 1, ar: 3 }, 'auto 100%', '50% 50%'],
  ])('%s', (_name, target, pos, size, position) => {
    frame(target, IMG, pos);
    expect(target.style.backgroundImage).toBe(`url("${IMG}")`);
    expect(target.style.backgroundSize).toBe(size);
    expect(target.style.backgroundPosition).toBe(position);
  });
});
