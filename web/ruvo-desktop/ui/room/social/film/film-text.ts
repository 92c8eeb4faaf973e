// The film diary's short texts: how long ago, stars, companions and counted words.

const MINUTE_MS = 60000;

/** How long ago `t` (ms since 1970) was, seen at `now`. */
export function ago(t: number, now: number): string {
  const m = Math.round((now - t) / MINUTE_MS);
  if (m < 1) return 'agora';
  if (m < 60) return `há ${m} min`;
  const h = Math.round(m / 60);
  if (h < 24) return `há ${h} h`;
  const d = Math.round(h / 24);
  if (d === 1) return 'ontem';
  if (d < 7) return `há ${d} dias`;
  const options: Intl.DateTimeFormatOptions = { day: 'numeric', month: 'short' };
  if (d > 300) options.year = 'numeric';
  return new Date(t).toLocaleDateString('pt-BR', options);
}

/** One star per whole point and a half for a fraction; the empty text for anything but a number. */
export function starsText(v: unknown): string {
  if (typeof v !== 'number' || !Number.isFinite(v) || v <= 0) return '';
  return '★'.repeat(Math.floor(v)) + (v % 1 !== 0 ? '½' : '');
}

/** "com" and the companions' names, or "sozinho". */
export function withText(names: readonly string[]): string {
  return names.length === 0 ? 'sozinho' : `com ${names.join(', ')}`;
}

const WORDS = { sessions: ['sessão', 'sessões'], titles: ['título', 'títulos'], reviews: ['resenha', 'resenhas'] } as const;

/** A count and its word, singular for exactly one. */
export function counted(n: number, what: keyof typeof WORDS): string {
  return `${n} ${WORDS[what][n === 1 ? 0 : 1]}`;
}

/** The average rating with one decimal and a point, and a star. */
export function average(v: number): string {
  return `${v.toFixed(1)}★`;
}
