// The crop editor's state, from one pick of an image to the next.
import type { ImagePos } from '../shared/faces';

export type ImageKind = 'avatar' | 'banner';

/** What the crop editor works on, from one pick to the next. */
export interface Crop {
  kind: ImageKind;
  /** The picked file's preview address. */
  src: string;
  pos: ImagePos;
  /** The pointer's start point and the position at that moment, while dragging. */
  drag: { px: number; py: number; x: number; y: number } | null;
}
