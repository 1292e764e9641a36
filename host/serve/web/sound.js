// The patch's voice through Web Audio: the chunks the server sends, queued end to end.
import { bench, $ } from './state.js';

const SOUND_LEAD = 0.08; // seconds of sound queued before the first note plays
const SOUND_MAX_AHEAD = 0.6; // more queued than this (faster than real time) is skipped

let audio = null;
let voiceNext = null; // { time, frame }: where the next chunk joins the last

export function resetVoice(layout) {
  voiceNext = null;
  $('sound-stats').textContent = layout.voice
    ? `voice: pitch ${layout.voice.pitch}, gate ${layout.voice.gate}` : 'no voice';
}

export function playVoice(chunk) {
  if (!audio || !bench.layout || !bench.sound.on) return;
  const rate = bench.layout.sample_rate;
  const raw = atob(chunk.samples);
  const bytes = new Uint8Array(raw.length);
  for (let i = 0; i < raw.length; i++) bytes[i] = raw.charCodeAt(i);
  const samples = new Float32Array(bytes.buffer);
  if (!samples.length) return;
  const now = audio.currentTime;
  const joins = voiceNext && voiceNext.frame === chunk.from;
  let start = joins ? voiceNext.time : now + SOUND_LEAD;
  if (joins && start < now) {
    // The queue ran dry while the patch played on: a gap in the sound.
    bench.sound.dropouts++;
    start = now + SOUND_LEAD;
  }
  if (start - now > SOUND_MAX_AHEAD) {
    bench.sound.skipped++;
    // Left out: the queue keeps its length and the next chunk joins where this one would have.
    voiceNext = { time: start, frame: chunk.from + samples.length };
    return;
  }
  const buffer = audio.createBuffer(1, samples.length, rate);
  buffer.copyToChannel(samples, 0);
  const source = audio.createBufferSource();
  source.buffer = buffer;
  source.connect(audio.destination);
  source.start(start);
  voiceNext = { time: start + samples.length / rate, frame: chunk.from + samples.length };
  bench.sound.chunks++;
  bench.sound.latency = voiceNext.time - now + (audio.outputLatency || audio.baseLatency || 0);
  const s = bench.sound;
  $('sound-stats').textContent =
    `latency ${(s.latency * 1000).toFixed(0)} ms · drop-outs ${s.dropouts} · skipped ${s.skipped}`;
}

export function attachSound() {
  $('sound-on').addEventListener('click', async () => {
    if (!audio) {
      audio = new AudioContext({ latencyHint: 'interactive' });
    }
    if (bench.sound.on) {
      await audio.suspend();
      bench.sound.on = false;
      $('sound-on').textContent = 'Sound on';
      $('sound-on').classList.remove('on');
    } else {
      await audio.resume();
      bench.sound.on = true;
      voiceNext = null;
      $('sound-on').textContent = 'Sound off';
      $('sound-on').classList.add('on');
    }
  });
}
