import { describe, expect, it } from 'vitest';
import type { HboSnapshot } from '@ruvo/providers';
import { EventReports, tellsNews } from './event-reports';

const paused: HboSnapshot = {
  kind: 'tick',
  present: true,
  t: 10,
  paused: true,
  seeking: false,
  ended: false,
  rate: 1,
  rs: 4,
  ahead: 5,
  overlay: false,
};
const playing: HboSnapshot = { ...paused, paused: false };

describe('tellsNews', () => {
  it.each([
    { name: 'nothing reported yet', last: null, next: paused, ms: 0, news: true },
    { name: 'the same state under another kind', last: paused, next: { ...paused, kind: 'event:ratechange' }, ms: 5000, news: false },
    { name: 'more media buffered', last: paused, next: { ...paused, ahead: 9 }, ms: 0, news: false },
    { name: 'played on at its rate', last: playing, next: { ...playing, t: 12 }, ms: 2000, news: false },
    { name: 'played on at twice the rate', last: { ...playing, rate: 2 }, next: { ...playing, rate: 2, t: 14 }, ms: 2000, news: false },
    { name: 'paused where it was', last: paused, next: { ...paused, t: 10.2 }, ms: 2000, news: false },
    { name: 'a seek while paused', last: paused, next: { ...paused, t: 42 }, ms: 100, news: true },
    { name: 'stuck while it should play', last: playing, next: playing, ms: 2000, news: true },
    { name: 'paused by the service', last: playing, next: { ...playing, paused: true }, ms: 0, news: true },
    { name: 'another rate', last: paused, next: { ...paused, rate: 1.25 }, ms: 0, news: true },
    { name: 'the video gone', last: paused, next: { kind: 'tick', present: false, overlay: false }, ms: 0, news: true },
  ])('$name: $news', ({ last, next, ms, news }) => {
    expect(tellsNews(last, next, ms)).toBe(news);
  });
});

describe('EventReports', () => {
  /** Virtual time; `news` answers what the test sets. */
  function rig() {
    let now = 0;
    let news = true;
    const timers: { at: number; fn: () => void }[] = [];
    const sent: [number, string][] = [];
    const reports = new EventReports({
      now: () => now,
      later: (fn, ms) => void timers.push({ at: now + ms, fn }),
      news: () => news,
      report: (kind) => void sent.push([now, kind]),
    });
    const advance = (to: number) => {
      for (let t = timers.sort((a, b) => a.at - b.at)[0]; t && t.at <= to; t = timers.sort((a, b) => a.at - b.at)[0]) {
        timers.shift();
        now = t.at;
        t.fn();
      }
      now = to;
    };
    return { reports, sent, advance, setNews: (n: boolean) => (news = n) };
  }

  it('sends the first event at once and the rest of its gap as one report at the gap end, of the first kind', () => {
    const { reports, sent, advance } = rig();
    reports.event('event:pause');
    advance(10);
    reports.event('echo:seeked');
    advance(20);
    reports.event('event:ratechange');
    advance(100);
    expect(sent).toEqual([
      [0, 'event:pause'],
      [100, 'echo:seeked'],
    ]);
  });

  it('sends nothing for events without news, nor at a gap end whose news went', () => {
    const { reports, sent, advance, setNews } = rig();
    setNews(false);
    for (let i = 0; i < 1000; i++) reports.event('event:ratechange');
    setNews(true);
    reports.event('event:play');
    reports.event('event:playing');
    setNews(false);
    advance(500);
    expect(sent).toEqual([[0, 'event:play']]);
  });

  it('a flood of events with news costs one report a gap', () => {
    const { reports, sent, advance } = rig();
    for (let ms = 0; ms < 1000; ms++) {
      advance(ms);
      reports.event('event:ratechange');
    }
    advance(1100);
    expect(sent.length).toBe(11);
    expect(sent.every(([at], i) => i === 0 || at - sent[i - 1]![0] >= 100)).toBe(true);
  });
});
