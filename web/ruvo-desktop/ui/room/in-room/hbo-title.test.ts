import { describe, expect, it } from 'vitest';
import { cleanHboUrl, contentRefOf, isServiceUrl, titleIsOpen, titleNames } from './hbo-title';

const WATCH = 'https://play.max.com/video/watch/0a1b/11aa';
const open = { kind: 'tick', present: true, overlay: false, dur: 3000, show: 'Show', rs: 4 };

describe('a title is open', () => {
  it.each([
    ['a loaded watch page', open, WATCH, true],
    ['no show but enough data', { ...open, show: '', rs: 3 }, WATCH, true],
    ['no show and too little data', { ...open, show: undefined, rs: 2 }, WATCH, false],
    // WebKit keeps the service's video at ready state 2 however much it holds.
    ['no show, ready state 2 with minutes buffered ahead', { ...open, show: '', rs: 2, t: 10, ahead: 157 }, WATCH, true],
    ['no show, ready state 2 with a second buffered ahead', { ...open, show: '', rs: 2, t: 10, ahead: 1 }, WATCH, false],
    ['no show, ready state 2 with the rest buffered at the end', { ...open, show: '', rs: 2, t: 2999, ahead: 0.96 }, WATCH, true],
    ['no show, ready state 1 with minutes buffered ahead', { ...open, show: '', rs: 1, t: 10, ahead: 157 }, WATCH, false],
    ['no show, buffered ahead given as text', { ...open, show: '', rs: 2, t: 10, ahead: '157' }, WATCH, false],
    ['no show and no ready state', { ...open, show: '', rs: undefined }, WATCH, false],
    ['a show without a ready state', { ...open, rs: undefined }, WATCH, true],
    ['the catalogue', open, 'https://play.max.com/', false],
    ['a title page', open, 'https://play.max.com/show/abc', false],
    ['no video', { ...open, present: false }, WATCH, false],
    ['present as text', { ...open, present: 'true' }, WATCH, false],
    ['duration 0', { ...open, dur: 0 }, WATCH, false],
    ['duration null', { ...open, dur: null }, WATCH, false],
    ['a day long', { ...open, dur: 86400 }, WATCH, false],
    ['just under a day', { ...open, dur: 86399.5 }, WATCH, true],
    ['a negative duration', { ...open, dur: -5 }, WATCH, false],
    ['an endless duration', { ...open, dur: Infinity }, WATCH, false],
    ['a duration that is no number', { ...open, dur: NaN }, WATCH, false],
    ['a duration as text', { ...open, dur: '3000' }, WATCH, false],
    ['a ready state that is no number', { ...open, show: '', rs: NaN }, WATCH, false],
    ['no report', null, WATCH, false],
    ['no address', open, undefined, false],
    ['an address longer than the room keeps', open, `${WATCH}/${'x'.repeat(2048)}`, false],
    ['an address just as long as the room keeps', open, `${WATCH}/${'x'.repeat(2047 - WATCH.length)}`, true],
  ])('%s', (_name, state, url, expected) => expect(titleIsOpen(state, url)).toBe(expected));
});

describe('cleanHboUrl keeps origin and path', () => {
  it.each([
    [`${WATCH}?profile=kids&t=120#resume`, WATCH],
    [`${WATCH}#t=5`, WATCH],
    [WATCH, WATCH],
    ['HTTPS://Play.Max.COM/video/watch/A/B?x', 'https://play.max.com/video/watch/A/B'],
    ['https://play.max.com:443/video/watch/a/b', 'https://play.max.com/video/watch/a/b'],
    ['https://user:secret@play.max.com/video/watch/a/b', 'https://play.max.com/video/watch/a/b'],
    ['not a url /video/watch/x?y', 'not a url /video/watch/x?y'],
    ['', ''],
  ])('%s', (address, clean) => expect(cleanHboUrl(address)).toBe(clean));
});

describe('the service hosts', () => {
  it.each([
    [WATCH, true],
    ['https://max.com/video/watch/a/b', true],
    ['https://a.b.play.max.com/x', true],
    ['https://hbomax.com/', true],
    ['http://play.max.com/video/watch/a/b', false],
    ['https://evilmax.com/video/watch/a/b', false],
    ['https://max.com.evil.example/video/watch/a/b', false],
    ['https://u:p@play.max.com/video/watch/a/b', false],
    ['javascript:alert(1)//video/watch/', false],
    ['/video/watch/a/b', false],
  ])('%s', (address, expected) => expect(isServiceUrl(address)).toBe(expected));
});

describe('the names of the open title', () => {
  const info = (show = '', ep = '', art: string | null = null) => ({ show, ep, art });
  it.each([
    ['Succession | HBO Max', 'Succession'],
    ['Succession • HBO Max', 'Succession'],
    ['Succession – HBO Max', 'Succession'],
    ['Succession - hbo max', 'Succession'],
    ['Succession   |   HBO MAX: Assista', 'Succession'],
    ['Succession|HBO Max', 'Succession'],
    ['Vale-Tudo | HBO Max', 'Vale-Tudo'],
    ['Succession', 'Succession'],
    ['HBO Max', 'HBO Max'],
    ['', 'HBO Max'],
    [undefined, 'HBO Max'],
    ['\u2066Succession\u2069 | HBO Max', 'Succession'],
  ])('the page title %j', (docTitle, page) => {
    expect(titleNames(docTitle, info())).toEqual({ show: page, full: page, art: null });
  });

  it('names a room by the show and the content by show and episode, each cut whole', () => {
    const show = 'S'.repeat(99) + '😀';
    const names = titleNames('x | HBO Max', info(show, 'E'.repeat(150), 'https://artist.api.cdn.max.com/a.jpg'));
    expect(names.show).toBe('S'.repeat(80));
    expect(names.full).toBe(`${show} · ${'E'.repeat(200 - 100 - 3)}`);
    expect(Array.from(names.full)).toHaveLength(200);
    expect(names.art).toBe('https://artist.api.cdn.max.com/a.jpg');

    const emoji = titleNames('', info('😀'.repeat(90)));
    expect(emoji.show).toBe('😀'.repeat(80));
    expect(titleNames('', info('Show\u2067', '\u2068Ep')).full).toBe('Show · Ep');
    expect(titleNames('Page | HBO Max', info('', 'Ep')).full).toBe('Page');
  });
});

describe('the shared content reference', () => {
  const names = (art: string | null) => ({ show: 'S', full: 'S · E', art });
  const ART = 'https://artist.api.cdn.max.com/images/a.jpg';
  it.each([
    ['art on the image host and a duration', ART, 3000, { provider: 'hbo', id: WATCH, title: 'S · E', art: ART, durationSec: 3000 }],
    ['art from another host', 'https://evil.example/a.jpg', 3000, { provider: 'hbo', id: WATCH, title: 'S · E', durationSec: 3000 }],
    ['art over http', 'http://artist.api.cdn.max.com/a.jpg', null, { provider: 'hbo', id: WATCH, title: 'S · E' }],
    ['no duration', null, null, { provider: 'hbo', id: WATCH, title: 'S · E' }],
    ['a zero duration', null, 0, { provider: 'hbo', id: WATCH, title: 'S · E' }],
    ['a day long', null, 86400, { provider: 'hbo', id: WATCH, title: 'S · E' }],
    ['an endless duration', null, Infinity, { provider: 'hbo', id: WATCH, title: 'S · E' }],
    ['no number', null, NaN, { provider: 'hbo', id: WATCH, title: 'S · E' }],
  ])('%s', (_name, art, dur, ref) => {
    const made = contentRefOf(WATCH, names(art), dur);
    expect(made).toEqual(ref);
    expect(Object.keys(made)).toEqual(Object.keys(ref));
  });
});
