// What the DOM-free packages use of their host beyond the language: present in browsers and in
// Node alike. Checked with tsconfig.no-dom.json, so that a use of anything else is an error.
declare const crypto: { getRandomValues<T extends Uint8Array>(array: T): T };

declare class URL {
  constructor(url: string, base?: string);
  readonly protocol: string;
  readonly hostname: string;
  readonly username: string;
  readonly password: string;
  readonly port: string;
}
