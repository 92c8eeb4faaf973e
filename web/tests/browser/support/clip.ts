// A short WebM clip made with ffmpeg for the video element to play.
import { execFile } from 'node:child_process';
import { join } from 'node:path';
import { promisify } from 'node:util';

/**
 * Writes a VP8 clip of `seconds` into `dir` and answers its path. Noise keeps the bit rate even,
 * so that a byte offset stands for a point in time; a key frame every second keeps seeks quick;
 * the index goes first so that the player never has to read the tail of the file to open it.
 * With `audio`, a tone in Opus comes along: an engine treats media with sound differently.
 */
export async function makeClip(dir: string, seconds = 10, audio = false): Promise<string> {
  const out = join(dir, audio ? 'clip-audio.webm' : 'clip.webm');
  const sound = audio ? ['-f', 'lavfi', '-i', `sine=frequency=440:duration=${seconds}`] : [];
  const soundCodec = audio ? ['-c:a', 'libopus', '-b:a', '64k'] : ['-an'];
  await promisify(execFile)('ffmpeg', [
    '-hide_banner',
    '-loglevel',
    'error',
    '-nostdin',
    '-f',
    'lavfi',
    '-i',
    `testsrc=size=160x120:rate=25:duration=${seconds}`,
    ...sound,
    '-vf',
    'noise=alls=60:allf=t',
    '-c:v',
    'libvpx',
    '-b:v',
    '400k',
    '-minrate',
    '400k',
    '-maxrate',
    '400k',
    '-g',
    '25',
    '-deadline',
    'realtime',
    '-cpu-used',
    '8',
    ...soundCodec,
    '-cues_to_front',
    '1',
    '-y',
    out,
  ]);
  return out;
}

/** Writes a 10 s H.264/AAC MP4 into `dir`, as most video files people have are, and answers its path. */
export async function makeMp4Clip(dir: string): Promise<string> {
  const out = join(dir, 'clip.mp4');
  await promisify(execFile)('ffmpeg', [
    '-hide_banner',
    '-loglevel',
    'error',
    '-nostdin',
    '-f',
    'lavfi',
    '-i',
    'testsrc=size=160x120:rate=25:duration=10',
    '-f',
    'lavfi',
    '-i',
    'sine=frequency=440:duration=10',
    '-c:v',
    'libx264',
    '-profile:v',
    'baseline',
    '-pix_fmt',
    'yuv420p',
    '-g',
    '25',
    '-c:a',
    'aac',
    '-b:a',
    '64k',
    '-movflags',
    '+faststart',
    '-y',
    out,
  ]);
  return out;
}
