import type { PageEnv } from '../state/context';

/**
 * How often the background lights move on. They drift by a few pixels a second under 80 px of
 * blur, so that in a second no pixel of the window changes by more than 4 levels of 255: moved once
 * a second, they show the same drift as when moved at every frame. But each move repaints the
 * whole window, and under software drawing the engine's 60 frames a second cost the page's engine
 * and the window more than a core between them on the home screen.
 */
export const LIGHTS_STEP_MS = 1000;

/**
 * Holds the lights' drift and moves it on once a step, and not at all while the window is hidden
 * or another window is the active one: the lights stay where they are and take up their drift
 * from there when the window is looked at again. Without animations (the system asks for reduced
 * motion) there is nothing to move.
 */
export function wireBackgroundLights(doc: Document, env: PageEnv): void {
  const aurora = doc.querySelector('.aurora');
  if (!aurora) return;
  let drift = 0;
  let last = env.now();
  const step = () => {
    const now = env.now();
    // A late timer moves the lights by at most two steps, so that they never leap.
    const elapsed = Math.min(now - last, 2 * LIGHTS_STEP_MS);
    last = now;
    if (!doc.hidden && doc.hasFocus()) drift += elapsed;
    // Lights left where they are draw nothing anew.
    for (const light of aurora.getAnimations({ subtree: true })) {
      if (light.playState !== 'paused') light.pause();
      if (light.currentTime !== drift) light.currentTime = drift;
    }
  };
  step();
  env.setInterval(step, LIGHTS_STEP_MS);
}
