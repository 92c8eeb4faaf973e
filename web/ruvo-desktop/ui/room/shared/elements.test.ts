import { readFileSync } from 'node:fs';
import { expect, it } from 'vitest';

const read = (name: string): string => readFileSync(new URL(name, import.meta.url), 'utf8');

it('finds every element it names in the page, each id once', () => {
  const html = read('../../../../index.html');
  const ids = [...html.matchAll(/\sid="([^"]+)"/g)].map((m) => m[1]);
  expect(new Set(ids).size).toBe(ids.length);
  const used = [...read('./elements.ts').matchAll(/\bel\('([^']+)'/g)].map((m) => m[1]);
  expect(used.length).toBeGreaterThan(50);
  expect(used.filter((id) => !ids.includes(id))).toEqual([]);
});

it('leaves no handler or script in the page text for the policy to refuse', () => {
  const html = read('../../../../index.html');
  expect(html).not.toMatch(/\son[a-z]+=/i);
  expect([...html.matchAll(/<script\b[^>]*>/g)].map((m) => m[0])).toEqual(['<script type="module" src="/app.js">']);
});
