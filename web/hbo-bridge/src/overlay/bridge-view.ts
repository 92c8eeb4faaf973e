// The bridge as the overlay sees it, in a file of its own: the bridge imports the overlay.
import type { HboSnapshot } from '@ruvo/providers';
import type { Names } from '../names';

/** What the overlay uses of the bridge. */
export interface BridgeView {
  readonly masked: boolean;
  readonly overlayOn: boolean;
  video(): HTMLVideoElement | null;
  intent(word: string, extra?: Partial<HboSnapshot>): void;
  meta(): Names;
  currentArt(): string | null;
  artOk(address: string): boolean;
}
