import { describe, expect, it } from 'vitest';
import { ago, average, counted, decimal, starsText, withText } from './film-text';

const MIN = 60000;
const HOUR = 60 * MIN;
const DAY = 24 * HOUR;

describe('film texts', () => {
  it.each([
    [0, 'agora'],
    [29 * 1000, 'agora'],
    [30 * 1000, 'há 1 min'],
    [59.4 * MIN, 'há 59 min'],
    [59.6 * MIN, 'há 1 h'],
    [23.4 * HOUR, 'há 23 h'],
    [23.6 * HOUR, 'ontem'],
    [36 * HOUR, 'há 2 dias'],
    [3 * DAY, 'há 3 dias'],
  ])('ago of %d ms', (back, text) => {
    const now = Date.UTC(2026, 5, 15, 12);
    expect(ago(now - back, now)).toBe(text);
  });

  it('writes a date beyond a week, with the year only beyond 300 days', () => {
    const now = Date.UTC(2026, 5, 15, 12);
    expect(ago(now - 10 * DAY, now)).toBe(new Date(now - 10 * DAY).toLocaleDateString('pt-BR', { day: 'numeric', month: 'short' }));
    const yearAgo = ago(now - 365 * DAY, now);
    expect(yearAgo).toContain('2025');
    expect(ago(now - 10 * DAY, now)).not.toContain('2026');
  });

  it.each([
    [3.5, '★★★½'],
    [5, '★★★★★'],
    [0.5, '½'],
    [0, ''],
    [null, ''],
    ['4', ''],
  ])('starsText of %j', (v, text) => expect(starsText(v)).toBe(text));

  it('names companions or says alone, and counts with the right word', () => {
    expect(withText([])).toBe('sozinho');
    expect(withText(['Ana', 'Bia'])).toBe('com Ana, Bia');
    expect([counted(0, 'sessions'), counted(1, 'sessions'), counted(2, 'titles'), counted(1, 'reviews')]).toEqual([
      '0 sessões',
      '1 sessão',
      '2 títulos',
      '1 resenha',
    ]);
  });

  it.each([
    [4.8, '4,8★'],
    [3.25, '3,3★'],
    [5, '5,0★'],
    [0.5, '0,5★'],
  ])('writes the average %d with a decimal comma', (v, text) => expect(average(v)).toBe(text));

  it.each([
    [3.5, '3,5'],
    [0.5, '0,5'],
    [5, '5'],
  ])('writes a rating %d as Brazilians read it', (v, text) => expect(decimal(v)).toBe(text));
});
