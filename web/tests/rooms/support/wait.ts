// Bounded waits: every wait in these tests ends with a failure that says what did not happen.

/** Polls `check` every `everyMs` until it gives a value other than undefined or false. */
export async function until<T>(what: string, check: () => T | undefined | false, timeoutMs = 10000, everyMs = 20): Promise<T> {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const value = check();
    if (value !== undefined && value !== false) return value;
    if (Date.now() > end) throw new Error(`timed out after ${timeoutMs} ms waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, everyMs));
  }
}

/** Waits until `check` has held on every poll for `forMs` in a row. */
export async function holds(what: string, check: () => boolean, forMs: number, timeoutMs = 10000): Promise<void> {
  let since: number | undefined;
  await until(
    what,
    () => {
      if (!check()) {
        since = undefined;
        return false;
      }
      since ??= Date.now();
      return Date.now() - since >= forMs;
    },
    timeoutMs,
  );
}
