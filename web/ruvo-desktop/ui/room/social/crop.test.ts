import { expect, it } from 'vitest';
import { BANNER_AR } from '../shared/faces';
import { draggedPos } from './crop';

const SQUARE = { width: 200, height: 200 };
const BANNER = { width: 440, height: 130 };
const START = { x: 50, y: 50 };

// The image moves only where it overflows the frame; the pointer moving right or down shows
// more of its left or top, and the position stays within 0 to 100.
it.each([
  // A wide picture as an avatar overflows by 400 px sideways only.
  ['wide avatar, sideways', SQUARE, { z: 1, ar: 3 }, 100, 0, { x: 25, y: 50 }],
  ['wide avatar, up and down', SQUARE, { z: 1, ar: 3 }, 0, 100, { x: 50, y: 50 }],
  // A tall picture overflows by 200 px up and down only.
  ['tall avatar, sideways', SQUARE, { z: 1, ar: 0.5 }, 100, 0, { x: 50, y: 50 }],
  ['tall avatar, up and down', SQUARE, { z: 1, ar: 0.5 }, 0, -50, { x: 50, y: 75 }],
  // A square picture fills a square frame and does not move until zoomed in.
  ['square at zoom 1', SQUARE, { z: 1, ar: 1 }, 80, 80, { x: 50, y: 50 }],
  ['square at zoom 2', SQUARE, { z: 2, ar: 1 }, 100, -100, { x: 0, y: 100 }],
  ['square at zoom 2, a small move', SQUARE, { z: 2, ar: 1 }, 20, 40, { x: 40, y: 30 }],
  // A square picture as a banner is as wide as the frame and much taller.
  ['square banner', BANNER, { z: 1, ar: 1 }, 100, 31, { x: 50, y: 40 }],
  ['picture of the banner shape', BANNER, { z: 1, ar: BANNER_AR }, 100, 100, { x: 50, y: 50 }],
  // A frame not laid out moves nothing.
  ['frame of no size', { width: 0, height: 0 }, { z: 2, ar: 1 }, 100, 100, { x: 50, y: 50 }],
])('%s', (_, box, pos, dx, dy, expected) => {
  const moved = draggedPos(START, dx, dy, box, pos);
  expect(moved.x).toBeCloseTo(expected.x, 1);
  expect(moved.y).toBeCloseTo(expected.y, 1);
});
