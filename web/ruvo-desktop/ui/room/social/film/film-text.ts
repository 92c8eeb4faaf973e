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

// Numbers as Brazilians write them: a decimal comma.
const RATING = new Intl.NumberFormat('pt-BR', { maximumFractionDigits: 1 });
const AVERAGE = new Intl.NumberFormat('pt-BR', { minimumFractionDigits: 1, maximumFractionDigits: 1 });

/** A rating in half stars as it is read out: "3,5", "5". */
export function decimal(v: number): string {
  return RATING.format(v);
}

/** The average rating with one decimal, and a star: "4,8★". */
export function average(v: number): string {
  return `${AVERAGE.format(v)}★`;
}
