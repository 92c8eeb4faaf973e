// The page's layout: modules import one another without a circle, and no folder holds more than
// a reader takes in at a glance.
import { existsSync, readdirSync, readFileSync } from 'node:fs';
import { dirname, join, relative, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';
import { aliases } from '../../aliases.mjs';

const web = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
const ROOTS = ['src', 'packages', 'hbo-bridge', 'ruvo-desktop'];
const MAX_MODULES_PER_FOLDER = 15;

function tsFiles(dir: string): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((e) => {
    const path = join(dir, e.name);
    if (e.isDirectory()) return e.name === 'node_modules' ? [] : tsFiles(path);
    return e.name.endsWith('.ts') && !e.name.endsWith('.d.ts') ? [path] : [];
  });
}

/** The file an import names, or null for a package or a file outside the page. */
function target(from: string, spec: string): string | null {
  let base: string | null = null;
  if (spec.startsWith('.')) base = resolve(dirname(from), spec);
  for (const [name, path] of Object.entries(aliases)) {
    if (spec === name) base = path;
    else if (spec.startsWith(`${name}/`)) base = join(path, spec.slice(name.length + 1));
  }
  if (base === null) return null;
  const file = [base, `${base}.ts`, join(base, 'index.ts')].find((f) => f.endsWith('.ts') && existsSync(f));
  return file ?? null;
}

/** What a module's text imports or re-exports, type-only imports and dynamic imports included. */
function specifiers(text: string): string[] {
  const pattern = /(?:^|\n)\s*(?:import|export)\b[^'";]*?\bfrom\s*'([^']+)'|\bimport\s*\(?\s*'([^']+)'/g;
  return [...text.matchAll(pattern)].map((m) => (m[1] ?? m[2])!);
}

function importGraph(files: readonly string[]): Map<string, string[]> {
  return new Map(
    files.map((file) => {
      const targets = specifiers(readFileSync(file, 'utf8')).map((spec) => target(file, spec));
      return [file, targets.filter((t): t is string => t !== null)];
    }),
  );
}

/** The strongly connected parts of more than one module (Tarjan), each as sorted paths from web/. */
function circles(graph: Map<string, string[]>): string[][] {
  const index = new Map<string, number>();
  const low = new Map<string, number>();
  const stack: string[] = [];
  const found: string[][] = [];
  const visit = (v: string): void => {
    index.set(v, index.size);
    low.set(v, index.get(v)!);
    stack.push(v);
    for (const w of graph.get(v) ?? []) {
      if (!index.has(w)) {
        visit(w);
        low.set(v, Math.min(low.get(v)!, low.get(w)!));
      } else if (stack.includes(w)) {
        low.set(v, Math.min(low.get(v)!, index.get(w)!));
      }
    }
    if (low.get(v) !== index.get(v)) return;
    const part = stack.splice(stack.indexOf(v));
    if (part.length > 1 || graph.get(v)?.includes(v)) found.push(part.map((f) => relative(web, f)).sort());
  };
  for (const v of graph.keys()) if (!index.has(v)) visit(v);
  return found.sort((a, b) => a[0]!.localeCompare(b[0]!));
}

const files = ROOTS.flatMap((root) => tsFiles(join(web, root)));

describe('the page layout', () => {
  it('has no import circle, type-only imports included', () => {
    const graph = importGraph(files);
    expect(graph.get(join(web, 'ruvo-desktop/ui/room/index.ts'))?.length).toBeGreaterThan(20);
    expect(circles(graph)).toEqual([]);
  });

  it('reads every form of import, type-only ones too', () => {
    const text = [
      "import type { Room } from './state/context';",
      "import { type Crop, newCrop } from '../social/crop';",
      "import {\n  c,\n  d,\n} from './multi-line';",
      "export type { Diary } from './state/diary';",
      "export * from './reexported';",
      "import './side-effect';",
      "await import('./dynamic');",
      "const text = 'import nothing from here';",
    ].join('\n');
    expect(specifiers(text)).toEqual([
      './state/context',
      '../social/crop',
      './multi-line',
      './state/diary',
      './reexported',
      './side-effect',
      './dynamic',
    ]);
  });

  it(`keeps at most ${MAX_MODULES_PER_FOLDER} modules in a folder, tests aside`, () => {
    const perFolder = new Map<string, number>();
    for (const f of files.filter((f) => !f.endsWith('.test.ts'))) {
      const folder = relative(web, dirname(f));
      perFolder.set(folder, (perFolder.get(folder) ?? 0) + 1);
    }
    expect([...perFolder].filter(([, n]) => n > MAX_MODULES_PER_FOLDER)).toEqual([]);
  });
});
