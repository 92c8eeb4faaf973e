import { afterEach, expect, it, vi } from 'vitest';

afterEach(() => vi.unstubAllGlobals());

it('starts once however often init_room is called, reading the start configuration', async () => {
  vi.resetModules();
  const config = vi.fn(() => Promise.resolve({ lab: false, room: 'K7MP2XQ9', src: '' }));
  vi.stubGlobal('window', { ruvo: { config } });
  const room = await import('./index');
  await Promise.all([room.init_room(), room.init_room()]);
  await room.init_room();
  expect(config).toHaveBeenCalledTimes(1);
  expect(room.config).toEqual({ lab: false, room: 'K7MP2XQ9', src: '' });
});
