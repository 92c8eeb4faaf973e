// Failure words to the texts the user reads, and the one letter that stands for a person.

export const ERRORS: Readonly<Record<string, string>> = Object.freeze({
  'not-found': 'Não encontramos essa sala. Confira o código.',
  'signed-out': 'Sua sessão terminou. Entre de novo.',
  'refresh-failed': 'Não foi possível renovar sua sessão. Entre de novo.',
  unauthenticated: 'Sua sessão não foi aceita. Entre de novo.',
  timeout: 'O login não foi concluído a tempo. Tente de novo.',
  'too-many-rooms': 'Você criou muitas salas na última hora. Tente daqui a pouco.',
});

/** The words that mean the user is no longer signed in. */
export const SIGN_IN_FAILURES: ReadonlySet<string> = new Set(['signed-out', 'refresh-failed', 'unauthenticated']);

const CONNECTION_HINTS = ['fetch', 'econn', 'connect', 'dns', 'timed out', 'error sending'];

export function explain(code: string): string {
  if (Object.hasOwn(ERRORS, code)) return ERRORS[code]!;
  const lower = code.toLowerCase();
  if (CONNECTION_HINTS.some((hint) => lower.includes(hint))) return 'Sem conexão com o servidor de salas.';
  return `Algo deu errado (${code}).`;
}

/** The failure word of a command reply or of a refused call, as text. */
export function failureOf(replyOrError: unknown): string {
  if (typeof replyOrError === 'string') return replyOrError;
  if (replyOrError instanceof Error) return replyOrError.message;
  if (typeof replyOrError === 'object' && replyOrError !== null && 'error' in replyOrError) {
    const error = (replyOrError as { error: unknown }).error;
    if (typeof error === 'string') return error;
  }
  return 'http';
}

export function initial(name: string): string {
  const first = [...name.trim()][0];
  return first ? first.toUpperCase() : '?';
}

/** A text member as text; anything else as the empty text. */
export function textOf(value: unknown): string {
  return typeof value === 'string' ? value : '';
}
