// The member's side of a room's playback: speaks the rooms protocol over a transport the room
// screen provides, keeps the server clock estimate, applies every accepted playback state to the
// one player it drives and corrects that player four times a second. The member's own actions
// leave as intents and take effect only when the server's state comes back.
import {
  type ContentRef,
  decodeServerFrame,
  encode,
  expectedMediaTime,
  isHolding,
  isObj,
  isPlaybackState,
  type PlaybackState,
  type ServerFrame,
} from '@ruvo/protocol';
import type { Player } from './player';
import { ClockEstimator } from './clock';
import { Pace } from './pace';
import { type ReconcileParams, Reconciler } from './reconcile';

export interface SyncEnv {
  /** The member's identity in the room. */
  clientId: string;
  /** The client's monotonic instant in milliseconds; the players use the same clock. */
  clock(): number;
  /** Hands the text of one frame to the transport; dropped while the socket is not open. */
  send(raw: string): void;
  /** Runs `fn` once after `ms` milliseconds; returns a function that cancels it. */
  schedule(fn: () => void, ms: number): () => void;
}

export interface SyncTiming {
  /** Pings sent right after each socket open. */
  burstSamples: number;
  /** Spacing of those pings, in milliseconds. */
  burstSpacingMs: number;
  /** Period of the steady pings, in milliseconds. */
  pingEveryMs: number;
  /** Period of the control step, in milliseconds. */
  tickEveryMs: number;
}

export const DEFAULT_TIMING: Readonly<SyncTiming> = Object.freeze({
  burstSamples: 8,
  burstSpacingMs: 100,
  pingEveryMs: 15000,
  tickEveryMs: 250,
});

/** Counters for diagnostics; no behaviour depends on them. */
export interface SyncStats {
  seeks: number;
  rateChanges: number;
  staleFramesIgnored: number;
  playRetries: number;
  inactiveTicks: number;
}

/** Where a content intent asks the new title to start: position in seconds, playing or paused. */
export interface ContentStart {
  at: unknown;
  play: boolean;
}

/** A player more than this far from the room is jumped at once, in seconds. */
const FAR_SEC = 1;
/** While the room holds, a player further off than this is sought back, in seconds. */
const HOLD_TOLERANCE_SEC = 0.25;
/** Play and pause retries are at least this far apart, in milliseconds. */
const RETRY_EVERY_MS = 1000;
/**
 * Pause retries while the room holds; a player still playing a retry's interval after the last
 * one refuses: a streaming service may undo every pause, and asking on would be a fight without end.
 */
const MAX_PAUSE_RETRIES = 2;
const MAX_CHAT_UNITS = 500;
/**
 * Chat messages sent at once, and per second after that. The rooms server drops a member's frames
 * beyond 20 a second (40 at once) and closes the socket of one who goes on: a member typing fast,
 * or a script, must not be thrown out of her room, and her pings, intents and stall reports must
 * still get through.
 */
export const CHAT_BURST = 5;
export const CHAT_PER_SECOND = 1;

const SEQUENCED = new Set(['presence', 'chat', 'react']);

export class SyncClient {
  readonly clock = new ClockEstimator();
  readonly stats: SyncStats = { seeks: 0, rateChanges: 0, staleFramesIgnored: 0, playRetries: 0, inactiveTicks: 0 };
  /** Receives every accepted server frame, last thing in `receive`. */
  onMessage: ((frame: ServerFrame) => void) | undefined;

  private reconciler: Reconciler;
  private playback: PlaybackState | undefined;
  private lastSeq = 0;
  private msgCounter = 0;
  private appliedHold: boolean | undefined;
  private appliedRate = 1;
  private localStalled = false;
  /** The player plays on against the room's pause, asked in vain: the room is told to wait for us. */
  private refused = false;
  private pauseRetries = 0;
  private lastPlayRetry = Number.NEGATIVE_INFINITY;
  private lastPauseRetry = Number.NEGATIVE_INFINITY;
  private readonly timers = new Set<{ cancel: () => void }>();
  private readonly chatPace = new Pace(CHAT_BURST, CHAT_PER_SECOND);
  /** Raised on every open and close, so a repeating timer of an earlier connection stops. */
  private connection = 0;

  constructor(
    readonly env: SyncEnv,
    private player: Player,
    params: Readonly<ReconcileParams>,
    readonly timing: Readonly<SyncTiming> = DEFAULT_TIMING,
  ) {
    this.reconciler = new Reconciler(params);
  }

  /** The applied playback state, if any. */
  get state(): PlaybackState | undefined {
    return this.playback;
  }

  /** A stall of the driven player was reported and has not ended. */
  get localStall(): boolean {
    return this.localStalled;
  }

  /** The last accepted sequence number. */
  get seq(): number {
    return this.lastSeq;
  }

  /** The server's present instant in milliseconds. */
  serverNow(): number {
    return this.env.clock() + this.clock.offset;
  }

  /** Where the room expects the player now, in seconds; undefined until synced. */
  expected(): number | undefined {
    if (!this.playback || !this.clock.ready) return undefined;
    return expectedMediaTime(this.playback, this.serverNow());
  }

  connected(): void {
    this.cancelTimers();
    // The new socket may reach another server, whose clock is another machine's: samples of
    // the old one would steer the player by a clock that is no longer the room's.
    this.clock.reset();
    const connection = this.connection;
    this.sendFrame('hello', {
      protocol: 1,
      clientId: this.env.clientId,
      lastSeq: this.lastSeq === 0 ? undefined : this.lastSeq,
      caps: this.player.caps,
    });
    const t = this.timing;
    for (let i = 0; i < t.burstSamples; i++) this.later(() => this.ping(), i * t.burstSpacingMs);
    const steadyPing = (): void => {
      this.ping();
      if (this.connection === connection) this.later(steadyPing, t.pingEveryMs);
    };
    this.later(steadyPing, t.pingEveryMs);
    const control = (): void => {
      try {
        this.tick();
      } finally {
        if (this.connection === connection) this.later(control, t.tickEveryMs);
      }
    };
    this.later(control, t.tickEveryMs);
  }

  disconnected(): void {
    this.cancelTimers();
  }

  receive(raw: unknown): void {
    const frame = decodeServerFrame(raw);
    if (!frame) return;
    const d = frame.d;
    if (frame.t === 'clock.pong') {
      const wasReady = this.clock.ready;
      this.clock.add(d.c0, d.s1, d.s2, this.env.clock());
      if (!wasReady && this.clock.ready) this.jumpIfFar();
    } else if (frame.t === 'welcome') {
      // A welcome without a usable sequence number or state is outside the protocol: dropped.
      if (!Number.isFinite(d.seq) || !isPlaybackState(d.playback)) return;
      this.lastSeq = d.seq as number;
      this.applyPlayback(d.playback);
      this.agreeOnStall(d.participants);
    } else if (frame.t === 'state') {
      if (!Number.isFinite(d.seq) || !isPlaybackState(d.playback)) return;
      const seq = d.seq as number;
      if (seq <= this.lastSeq) {
        this.stats.staleFramesIgnored += 1;
        return;
      }
      this.lastSeq = seq;
      if (this.playback && d.playback.version < this.playback.version) {
        this.stats.staleFramesIgnored += 1;
        return;
      }
      this.applyPlayback(d.playback);
    } else if (SEQUENCED.has(frame.t)) {
      if (!Number.isFinite(d.seq)) return;
      if ((d.seq as number) <= this.lastSeq) {
        this.stats.staleFramesIgnored += 1;
        return;
      }
      this.lastSeq = d.seq as number;
    }
    this.onMessage?.(frame);
  }

  /** One control step: keeps the player where the room expects it. */
  tick(): void {
    const p = this.playback;
    if (!p || !this.clock.ready) return;
    this.endRefusalIfOver();
    if (this.localStalled || this.refused) return;
    const player = this.player;
    if (!this.isActive()) {
      this.stats.inactiveTicks += 1;
      this.reconciler.reset();
      return;
    }
    const hold = isHolding(p);
    const expected = expectedMediaTime(p, this.serverNow());
    const playing = this.isPlaying(hold);
    const now = this.env.clock();

    if (!hold && !playing) {
      if (now - this.lastPlayRetry >= RETRY_EVERY_MS) {
        this.lastPlayRetry = now;
        this.stats.playRetries += 1;
        player.play();
      }
      this.reconciler.reset();
      return;
    }
    if (!hold && player.isBuffering?.()) return;
    if (hold) {
      if (this.runsOn()) {
        if (now - this.lastPauseRetry < RETRY_EVERY_MS) return;
        this.lastPauseRetry = now;
        if (this.pauseRetries < MAX_PAUSE_RETRIES) {
          this.pauseRetries += 1;
          player.pause();
        } else if (p.paused) {
          this.refused = true;
          if (!this.localStalled) this.reportBuffer();
        }
        // A player that plays on would leave a sought position at once: it is sought once stopped.
        return;
      }
      this.pauseRetries = 0;
      if (Math.abs(player.now() - expected) > HOLD_TOLERANCE_SEC) {
        player.seek(expected);
        this.stats.seeks += 1;
      }
      return;
    }

    const errMs = (player.now() - expected) * 1000;
    const action = this.reconciler.step(errMs, p.rate, player.caps.rate, expected, now);
    if (action.kind === 'seek') {
      this.setRate(p.rate);
      this.seekTo(action.to, p);
    } else if (action.kind === 'rate') {
      this.setRate(action.rate);
    }
  }

  play(): void {
    this.sendFrame('intent.play', { atMediaTime: this.intentPosition(), baseVersion: this.baseVersion() });
  }

  pause(): void {
    this.sendFrame('intent.pause', { atMediaTime: this.intentPosition(), baseVersion: this.baseVersion() });
  }

  /** Asks the room to jump to `sec` seconds. */
  seek(sec: number): void {
    this.sendFrame('intent.seek', { toMediaTime: Math.max(0, sec), baseVersion: this.baseVersion() });
  }

  /** Asks the room to watch `ref`; without `from` it starts paused at 0. */
  content(ref: ContentRef, from?: ContentStart): void {
    this.sendFrame('intent.content', {
      content: ref,
      baseVersion: this.baseVersion(),
      at: from ? (typeof from.at === 'number' && Number.isFinite(from.at) ? Math.max(0, from.at) : 0) : undefined,
      play: from?.play,
    });
  }

  /** Sends a chat message; answers false, sending nothing, when messages come faster than the pace. */
  chat(text: string): boolean {
    const cut = text.trim().slice(0, MAX_CHAT_UNITS);
    // A cut through a character outside the basic plane leaves half of it, and the server
    // refuses a frame holding half a character: the message would be lost.
    const body = /[\uD800-\uDBFF]$/.test(cut) ? cut.slice(0, -1) : cut;
    if (body === '') return true;
    if (!this.chatPace.take(this.env.clock())) return false;
    this.sendFrame('chat.send', { text: body, mediaTime: Math.max(0, this.position()) });
    return true;
  }

  /** The driven player began a stall. */
  stalled(): void {
    if (this.localStalled) return;
    this.localStalled = true;
    if (!this.refused) this.reportBuffer();
  }

  /** The driven player's stall ended. */
  ready(): void {
    if (!this.localStalled) return;
    this.localStalled = false;
    if (this.refused) return;
    this.reportBuffer();
    this.jumpIfFar();
  }

  /** Drives another player with another parameter set, without leaving the room. */
  usePlayer(player: Player, params: Readonly<ReconcileParams>): void {
    this.player = player;
    this.reconciler = new Reconciler(params);
    this.appliedHold = undefined;
    this.appliedRate = 1;
    // The stall belonged to the player left behind, whose recovery no longer reaches us: the
    // room must hear now that it is over, or it waits for this member until its limit.
    if (this.waitedFor) {
      this.localStalled = false;
      this.refused = false;
      this.reportBuffer();
    }
    this.pauseRetries = 0;
    if (this.playback) this.applyPlayback(this.playback);
  }

  private applyPlayback(p: PlaybackState): void {
    this.playback = p;
    this.reconciler.reset(this.env.clock());
    this.setRate(p.rate);
    const hold = isHolding(p);
    if (hold !== this.appliedHold) {
      if (hold) this.player.pause();
      else this.player.play();
      this.appliedHold = hold;
      this.pauseRetries = 0;
    }
    this.endRefusalIfOver();
    this.jumpIfFar();
  }

  /** A refused pause is over once the player has stopped or the room no longer pauses. */
  private endRefusalIfOver(): void {
    if (!this.refused || (this.playback?.paused && this.runsOn())) return;
    this.refused = false;
    this.pauseRetries = 0;
    if (this.localStalled) return;
    this.reportBuffer();
    this.jumpIfFar();
  }

  /** The room is told to wait for this member: a stall, or a pause the player refused. */
  private get waitedFor(): boolean {
    return this.localStalled || this.refused;
  }

  /**
   * A report made while the socket was down is lost, and a member that leaves is forgotten with
   * its stall: after each welcome, tell the server again whatever it believes otherwise.
   */
  private agreeOnStall(participants: unknown): void {
    if (!Array.isArray(participants)) return;
    const me = participants.find((p) => isObj(p) && p.clientId === this.env.clientId) as Record<string, unknown> | undefined;
    if (typeof me?.buffering === 'boolean' && me.buffering !== this.waitedFor) this.reportBuffer();
  }

  /** Tells the server whether the driven player is stalled. */
  private reportBuffer(): void {
    this.sendFrame('report.buffer', { state: this.waitedFor ? 'stalled' : 'ready', mediaTime: this.position() });
  }

  /**
   * The position the member's frames carry: the player's own, or, while the player has no media
   * to tell one, where the room is, so that a click there does not move the room to 0.
   */
  private position(): number {
    if (this.isActive()) return this.player.now();
    const p = this.playback;
    if (!p) return 0;
    return this.clock.sampleCount > 0 ? expectedMediaTime(p, this.serverNow()) : p.anchorMediaTime;
  }

  /**
   * Where a play or pause asks the room to be: the player's position, unless the player is far
   * from the room, which means it has not landed the room's latest move yet (a streaming player
   * reports its old position for a while after a seek): that position would undo the move.
   */
  private intentPosition(): number {
    const own = this.position();
    const p = this.playback;
    if (!p || !this.isActive() || this.clock.sampleCount === 0) return own;
    const room = expectedMediaTime(p, this.serverNow());
    return Math.abs(own - room) > FAR_SEC ? room : own;
  }

  /**
   * An explicit jump, applied at once instead of being nudged. A stalled player is jumped too: a
   * paused streaming video may not fetch on, so its stall can last as long as the room stays
   * paused, and the member must still be where the room went meanwhile.
   */
  private jumpIfFar(): void {
    const p = this.playback;
    if (!p || !this.clock.ready || !this.isActive()) return;
    const expected = expectedMediaTime(p, this.serverNow());
    if (Math.abs(this.player.now() - expected) > FAR_SEC) this.seekTo(expected, p);
  }

  /** Seeks to `target` seconds, ahead by the player's seek latency while the room moves. */
  private seekTo(target: number, p: PlaybackState): void {
    const lead = isHolding(p) ? 0 : (this.player.caps.seekLatencyMs / 1000) * p.rate;
    this.player.seek(Math.max(0, target + lead));
    this.stats.seeks += 1;
  }

  private setRate(rate: number): void {
    if (rate === this.appliedRate) return;
    this.player.setRate(rate);
    this.appliedRate = rate;
    this.stats.rateChanges += 1;
  }

  /** A player that does not tell is taken to do as the room asked. */
  private isPlaying(hold: boolean): boolean {
    return this.player.isPlaying ? this.player.isPlaying() : !hold;
  }

  /**
   * Plays on against a hold. A player at the end of the media counts as playing, so that it is not
   * asked to play again, but it has stopped: it refuses no pause, and goes where the room is.
   */
  private runsOn(): boolean {
    return this.isPlaying(true) && !this.player.hasEnded?.();
  }

  private isActive(): boolean {
    return this.player.isActive ? this.player.isActive() : true;
  }

  private baseVersion(): number {
    return this.playback?.version ?? 0;
  }

  private ping(): void {
    this.sendFrame('clock.ping', { c0: this.env.clock() });
  }

  private sendFrame(t: string, d: Record<string, unknown>): void {
    this.msgCounter += 1;
    this.env.send(encode({ t, id: `${this.env.clientId}:${this.msgCounter}`, d }));
  }

  private later(fn: () => void, ms: number): void {
    const entry = { cancel: (): void => {} };
    this.timers.add(entry);
    entry.cancel = this.env.schedule(() => {
      this.timers.delete(entry);
      fn();
    }, ms);
  }

  private cancelTimers(): void {
    this.connection += 1;
    for (const entry of this.timers) entry.cancel();
    this.timers.clear();
  }
}
