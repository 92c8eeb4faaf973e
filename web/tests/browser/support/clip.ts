// A short WebM clip made with ffmpeg for the video element to play.
import { execFile } from 'node:child_process';
import { join } from 'node:path';
import { promisify } from 'node:util';

/**
 * Writes a 10 s VP8 clip into `dir` and answers its path. Noise keeps the bit rate even, so that
 * a byte offset stands for a point in time; a key frame every second keeps seeks quick; the
 * index goes first so that the player never has to read the tail of the file to open it.
 */
export async function makeClip(dir: string, seconds = 10): Promise<string> {
  const out = join(dir, 'clip.webm');
  await promisify(execFile)('ffmpeg', [
    '-hide_banner', '-loglevel', 'error', '-nostdin',
    '-f', 'lavfi', '-i', `testsrc=size=160x120:rate=25:duration=${seconds}`,
    '-vf', 'noise=alls=60:allf=t',
    '-c:v', 'libvpx', '-b:v', '400k', '-minrate', '400k', '-maxrate', '400k',
    '-g', '25', '-deadline', 'realtime', '-cpu-used', '8',
    '-an', '-cues_to_front', '1', '-y', out,
  ]);
  return out;
}
