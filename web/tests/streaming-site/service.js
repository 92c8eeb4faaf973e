// The fake service's own player logic, served as the page's script. Like the real service, its
// play/pause button drives the player and a bare pause of the video element is undone. Tests
// steer it through window.fakeService. With a seek time given (the script's data-seek-ms), it
// holds the video that long after every seek, at the place sought, as the service's player does
// while it fetches the media there; without one, seeks land as soon as the element lands them.
(() => {
  'use strict';
  const seekMs = Number(document.currentScript?.dataset.seekMs) || 0;
  const state = { intended: 'pause', ignoreClicks: false, clicks: 0, undone: 0, held: 0 };
  const video = () => document.querySelector('video');

  // A rate of 0 stops the position without a pause the page would take for the user's.
  let holdTimer = 0;
  let heldRate = 1;
  document.addEventListener(
    'seeking',
    (e) => {
      if (!seekMs) return;
      const v = e.target;
      if (!holdTimer) {
        heldRate = v.playbackRate || 1;
        v.playbackRate = 0;
        state.held++;
      }
      clearTimeout(holdTimer);
      holdTimer = setTimeout(() => {
        holdTimer = 0;
        v.playbackRate = heldRate;
      }, seekMs);
    },
    true,
  );

  document.addEventListener('click', (e) => {
    const button = e.target instanceof Element && e.target.closest('[data-testid="player-ux-play-pause-button"]');
    if (!button) return;
    state.clicks++;
    if (state.ignoreClicks) return;
    const v = video();
    if (v.paused) {
      state.intended = 'play';
      v.play().catch(() => undefined);
    } else {
      state.intended = 'pause';
      v.pause();
    }
  });

  document.addEventListener(
    'pause',
    (e) => {
      const v = e.target;
      if (state.intended === 'play' && !v.ended) {
        state.undone++;
        v.play().catch(() => undefined);
      }
    },
    true,
  );

  // The service's keys and wheel: they would open its episode drawer.
  const drawer = (why) => document.body.setAttribute('data-drawer', why);
  window.addEventListener('keydown', (e) => {
    state.lastKey = e.code;
    if (['ArrowUp', 'ArrowDown', 'PageUp', 'PageDown'].includes(e.code)) drawer(e.code);
  });
  window.addEventListener('wheel', () => drawer('wheel'));

  window.fakeService = {
    state,
    /** The service pauses or plays by itself, as after an advert or a network hiccup. */
    pauseBySelf() {
      state.intended = 'pause';
      video().pause();
    },
    playBySelf() {
      state.intended = 'play';
      return video().play();
    },
    /** The service renders its document anew: the head loses what others put there. */
    rerender() {
      for (const node of [...document.head.children]) if (!node.hasAttribute('data-own')) node.remove();
      const bar = document.querySelector('[data-testid="player-ux-controls"]');
      bar.replaceWith(bar.cloneNode(true));
    },
  };
})();
