// What the bridge relies on of the streaming service's pages, and its own timings. Instants are
// wall-clock milliseconds of the streaming page.
import deployment from '@ruvo/deployment';

/** The service's image host: only artwork from it is taken. */
export const ART_HOST: string = deployment.art_host;

/** The service's control bar, as attribute selectors on data-testid. */
export const CONTROL_SELECTORS: readonly string[] = [
  '[data-testid="playback_controls"]',
  '[data-testid="player-ux-controls"]',
  '[data-testid*="playback-controls"]',
  '[data-testid*="player_controls"]',
];

export const MASK_STYLE_ID = 'ruvo-hide-hbo-controls';
export const PLAY_PAUSE_BUTTON = '[data-testid="player-ux-play-pause-button"]';
export const TITLE_TESTID = 'player-ux-asset-title';
export const EPISODE_TESTID = 'player-ux-season-episode';
export const SUBTITLE_TESTID = 'player-ux-asset-subtitle';
export const TILE_SUFFIX = '_tileImage';
export const HERO_CONTAINER = '[data-testid="details-hero-container"]';
export const IMAGE_QUERY = '?w=500&f=webp';

/** The media events that go out as reports. */
export const REPORTED_EVENTS = ['play', 'pause', 'seeked', 'waiting', 'playing', 'ratechange', 'ended', 'loadedmetadata'] as const;

export const LOOP_MS = 250;
/** Media events go out as reports at most one per this many ms. */
export const EVENT_REPORT_GAP_MS = 100;
/** A position this far (s) from where playing on puts it is news: a seek, a stall, a jump. */
export const JUMP_SEC = 0.5;
/** A "tick" goes out when nothing else was reported for longer than this. */
export const TICK_AFTER_MS = 240;
/** Artwork is collected on every this many loop runs, the first included. */
export const ART_EVERY_RUNS = 4;
export const QUIET_PLAY_PAUSE_MS = 1500;
export const QUIET_SEEK_MS = 1200;
export const QUIET_RATE_MS = 800;
export const WANT_MS = 4000;
/** When play and pause check again that the element followed. */
export const WANT_RETRY_MS = [600, 1500] as const;
/** Tries of the element itself for one play or pause, at least this far apart (ms). */
export const WANT_MAX_TRIES = 3;
export const WANT_TRY_SPACING_MS = 400;
export const HERO_VALID_MS = 30 * 60 * 1000;
export const MAX_TILES = 500;
export const MAX_DIAG_TESTIDS = 80;
export const MAX_ART_URL_LENGTH = 1024;
export const MAX_TITLE_LENGTH = 200;
export const MAX_NAME_LENGTH = 120;
