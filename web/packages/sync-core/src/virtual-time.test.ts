import { describe, expect, it } from 'vitest';
import { VirtualTime } from './virtual-time';

describe('VirtualTime', () => {
  it('runs timers by instant, equal instants in the order scheduled, including ones added on the way', () => {
    const vt = new VirtualTime(100);
    const ran: string[] = [];
    vt.schedule(() => ran.push(`c@${vt.now()}`), 30);
    vt.schedule(() => {
      ran.push(`a@${vt.now()}`);
      vt.schedule(() => ran.push(`d@${vt.now()}`), 0);
    }, 10);
    vt.schedule(() => ran.push(`b@${vt.now()}`), 10);
    vt.schedule(() => ran.push(`late@${vt.now()}`), 500);
    vt.advance(50);
    expect(ran).toEqual(['a@110', 'b@110', 'd@110', 'c@130']);
    expect(vt.now()).toBe(150);
    expect(vt.pending()).toBe(1);
  });

  it('never runs a cancelled timer, and cancelling twice or after it ran changes nothing', () => {
    const vt = new VirtualTime();
    const ran: number[] = [];
    const cancels = [5, 1, 4, 2, 3].map((ms) => vt.schedule(() => ran.push(ms), ms));
    cancels[2]!();
    cancels[2]!();
    expect(vt.pending()).toBe(4);
    vt.advance(10);
    cancels[0]!();
    expect(ran).toEqual([1, 2, 3, 5]);
    expect(vt.pending()).toBe(0);
  });
});
