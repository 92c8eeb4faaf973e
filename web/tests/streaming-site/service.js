// The fake service's own player logic, served as the page's script. Like the real service, its
// play/pause button drives the player and a bare pause of the video element is undone. Tests
// steer it through window.fakeService.
(() => {
  'use strict';
  const state = { intended: 'pause', ignoreClicks: false, clicks: 0, undone: 0 };
  const video = () => document.querySelector('video');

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
