// Which markers the service's page has, so that the selectors can follow its markup.
import type { HboDiag } from '@ruvo/providers';
import { CONTROL_SELECTORS, MAX_DIAG_TESTIDS } from './constants';

export function diagnostics(doc: Document): HboDiag {
  const testids = new Set<string>();
  for (const el of doc.querySelectorAll('[data-testid]')) {
    if (testids.size >= MAX_DIAG_TESTIDS) break;
    testids.add(el.getAttribute('data-testid') ?? '');
  }
  return {
    testids: [...testids],
    selectorsMatched: CONTROL_SELECTORS.filter((selector) => doc.querySelector(selector) !== null),
  };
}
