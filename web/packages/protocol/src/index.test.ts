import { describe, expect, it } from 'vitest';
import deployment from '@ruvo/deployment';
import {
  ART_HOSTS,
  decodeServerFrame,
  encode,
  expectedMediaTime,
  isArtUrl,
  isObj,
  isPlaybackState,
  newClientId,
  type PlaybackState,
} from './index';

const ART = deployment.art_host;

function playback(over: Partial<PlaybackState> = {}): PlaybackState {
  return {
    paused: false,
    rate: 1,
    anchorMediaTime: 10,
    anchorServerTime: 1000,
    waitingFor: [],
    version: 1,
    content: null,
    ...over,
  };
}

describe('encode', () => {
  it('writes v first, then t, id and d, leaving out members without a value', () => {
    expect(encode({ t: 'clock.ping', id: 'abc:1', d: { c0: 5 } })).toBe('{"v":1,"t":"clock.ping","id":"abc:1","d":{"c0":5}}');
    expect(encode({ t: 'x' })).toBe('{"v":1,"t":"x"}');
  });

  it('leaves out d members without a value instead of writing null', () => {
    const text = encode({ t: 'hello', id: 'a:1', d: { protocol: 1, clientId: 'a', lastSeq: undefined, caps: {} } });
    expect(text).toBe('{"v":1,"t":"hello","id":"a:1","d":{"protocol":1,"clientId":"a","caps":{}}}');
  });
});

describe('decodeServerFrame', () => {
  it.each([
    ['not JSON', '{"v":1,'],
    ['an array', '[1,2]'],
    ['null', 'null'],
    ['a number', '7'],
    ['v as the string "1"', '{"v":"1","t":"state","d":{}}'],
    ['another version', '{"v":2,"t":"state","d":{}}'],
    ['no v', '{"t":"state","d":{}}'],
    ['t not a string', '{"v":1,"t":3,"d":{}}'],
    ['d missing', '{"v":1,"t":"state"}'],
    ['d null', '{"v":1,"t":"state","d":null}'],
    ['d an array', '{"v":1,"t":"state","d":[]}'],
    ['d a string', '{"v":1,"t":"state","d":"x"}'],
  ])('gives null for %s', (_name, raw) => {
    expect(decodeServerFrame(raw)).toBeNull();
  });

  it('gives null for a value that is not text', () => {
    expect(decodeServerFrame(undefined)).toBeNull();
    expect(decodeServerFrame(new ArrayBuffer(4))).toBeNull();
  });

  it('returns only t and d, also for a type it does not know', () => {
    expect(decodeServerFrame('{"v":1,"t":"mystery","d":{},"id":"srv:4","extra":true}')).toEqual({
      t: 'mystery',
      d: {},
    });
    expect(decodeServerFrame('{"d":{"seq":3},"t":"react","v":1}')).toEqual({ t: 'react', d: { seq: 3 } });
  });
});

describe('expectedMediaTime', () => {
  it.each([
    ['paused', playback({ paused: true }), 3500, 10],
    ['holding for a member', playback({ waitingFor: ['abcdefabcdef'] }), 3500, 10],
    ['paused with a negative anchor, unclamped', playback({ paused: true, anchorMediaTime: -4 }), 3500, -4],
    [
      'holding beyond the duration, unclamped',
      playback({ waitingFor: ['x'], anchorMediaTime: 150, content: { provider: 'hbo', id: 'i', title: 't', durationSec: 100 } }),
      3500,
      150,
    ],
    ['playing at rate 1', playback(), 3500, 12.5],
    ['playing at rate 2', playback({ rate: 2 }), 3500, 15],
    ['before the anchor', playback(), 0, 9],
    ['a negative result', playback({ anchorMediaTime: 1 }), -5000, 0],
    ['past the duration', playback({ content: { provider: 'hbo', id: 'i', title: 't', durationSec: 100 } }), 1_000_000, 100],
    ['with duration 0', playback({ content: { provider: 'hbo', id: 'i', title: 't', durationSec: 0 } }), 3500, 0],
    ['without a duration', playback(), 1000 + 200_000_000, 86400],
    ['with content but no duration', playback({ content: { provider: 'hbo', id: 'i', title: 't' } }), 1000 + 200_000_000, 86400],
  ])('%s', (_name, p, serverNow, want) => {
    expect(expectedMediaTime(p, serverNow)).toBeCloseTo(want, 9);
  });

  it('never raises on a state with malformed members', () => {
    const bad = { paused: 'no', rate: 'x', waitingFor: 5, content: 7 } as unknown as PlaybackState;
    expect(() => expectedMediaTime(bad, 10)).not.toThrow();
  });
});

describe('isArtUrl', () => {
  it.each([
    ['a number', 42, false],
    ['the empty text', '', false],
    ['1025 characters', `https://${ART}/` + 'a'.repeat(1025 - `https://${ART}/`.length), false],
    ['1024 characters', `https://${ART}/` + 'a'.repeat(1024 - `https://${ART}/`.length), true],
    ['plain HTTP', `http://${ART}/i.jpg`, false],
    ['a user name', `https://u@${ART}/i.jpg`, false],
    ['a password', `https://:p@${ART}/i.jpg`, false],
    ['port 8443', `https://${ART}:8443/i.jpg`, false],
    ['port 443 written out', `https://${ART}:443/i.jpg`, true],
    ['the host in upper case', `https://${ART.toUpperCase()}/i.jpg`, true],
    ['another host', 'https://example.com/i.jpg', false],
    ['a sub-domain of the host', `https://x.${ART}/i.jpg`, false],
    ['a relative address', '/i.jpg', false],
    ['the plain address', `https://${ART}/images/a.jpg?w=300`, true],
  ])('%s gives %s', (_name, u, want) => {
    expect(isArtUrl(u)).toBe(want);
  });

  it('accepts exactly one host, the deployment one', () => {
    expect([...ART_HOSTS]).toEqual([ART]);
  });
});

describe('isPlaybackState', () => {
  it.each<[string, unknown, boolean]>([
    ['a whole state', playback(), true],
    ['a state with content', playback({ content: { provider: 'hbo', id: 'i', title: 't' } }), true],
    ['paused as text', { ...playback(), paused: 'false' }, false],
    ['a rate that is not a number', { ...playback(), rate: '1' }, false],
    ['an infinite rate', { ...playback(), rate: Infinity }, false],
    ['no anchor position', { ...playback(), anchorMediaTime: undefined }, false],
    ['an anchor instant of null', { ...playback(), anchorServerTime: null }, false],
    ['waitingFor not a list', { ...playback(), waitingFor: 'x' }, false],
    ['no version', { ...playback(), version: undefined }, false],
    ['content as text', { ...playback(), content: 'x' }, false],
    ['an array', [], false],
  ])('%s gives %s', (_name, x, want) => {
    expect(isPlaybackState(x)).toBe(want);
  });
});

describe('isObj', () => {
  it.each([
    [{}, true],
    [{ a: 1 }, true],
    [null, false],
    [[], false],
    ['x', false],
    [1, false],
    [undefined, false],
  ])('%j gives %s', (x, want) => {
    expect(isObj(x)).toBe(want);
  });
});

describe('newClientId', () => {
  it('is 12 lower-case hexadecimal digits, different each time', () => {
    const a = newClientId();
    expect(a).toMatch(/^[0-9a-f]{12}$/);
    expect(newClientId()).not.toBe(a);
  });
});
