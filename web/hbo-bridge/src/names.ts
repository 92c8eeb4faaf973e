// The watched title's names from the service's title elements. The service removes those
// elements while its controls are idle, so the names last seen for a video are kept.
import { EPISODE_TESTID, MAX_NAME_LENGTH, SUBTITLE_TESTID, TITLE_TESTID } from './constants';

export interface Names {
  show: string;
  ep: string;
}

/** The trimmed text of the first element with this data-testid, cut short; "" without one. */
export function testIdText(doc: Document, testid: string): string {
  const el = doc.querySelector(`[data-testid="${testid}"]`);
  return (el?.textContent ?? '').trim().slice(0, MAX_NAME_LENGTH);
}

export class TitleNames {
  private last: Names = { show: '', ep: '' };
  private lastFor = '';

  read(doc: Document, videoId: string): Names {
    if (videoId !== this.lastFor) {
      this.lastFor = videoId;
      this.last = { show: '', ep: '' };
    }
    const show = testIdText(doc, TITLE_TESTID);
    if (show) {
      const episode = testIdText(doc, EPISODE_TESTID).replace(/[\s:]+$/, '');
      const ep = [episode, testIdText(doc, SUBTITLE_TESTID)].filter(Boolean).join(' · ');
      this.last = { show, ep };
    }
    return this.last;
  }
}
