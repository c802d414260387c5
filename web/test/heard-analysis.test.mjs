// What the heard tests read from a recording, on recordings made here: band-limited square waves
// with half-millisecond ramps, their starts, changes of pitch and stops placed between samples.
// If the analysis were off, the page's notes could be wrong with every heard test passing.

import assert from 'node:assert/strict';
import { test } from 'node:test';
import { heardLengths, soundsIn, startsHeardLate } from '../scripts/heard.mjs';

const rate = 48000;
const ramp = 0.0005;

// A recording of `sounds`, each `{ start, parts: [[hertz, seconds], ...], hardStop }` (times in
// seconds), in blocks of 128 as the recorder keeps them: the wave's phase carries on through a
// change of pitch, its level rises and falls over `ramp` (or stops at once with `hardStop`).
function record(sounds, seconds) {
  const samples = new Float32Array(Math.ceil(seconds * rate));
  for (const { start, parts, hardStop = false } of sounds) {
    const end = start + parts.reduce((sum, [, length]) => sum + length, 0);
    let phase = 0;
    for (let i = Math.ceil(start * rate); i < samples.length; ++i) {
      const t = i / rate;
      if (t >= end + (hardStop ? 0 : ramp)) break;
      let at = start;
      const [hertz] = parts.find(([, length]) => (at += length) > t) ?? parts.at(-1);
      const level = Math.min(1, (t - start) / ramp, hardStop ? 1 : (end + ramp - t) / ramp);
      let wave = 0;
      for (let k = 1; k * hertz < rate / 2; k += 2) wave += Math.sin(2 * Math.PI * k * phase) / k;
      samples[i] = 0.18 * level * (4 / Math.PI) * wave;
      phase = (phase + hertz / rate) % 1;
    }
  }
  const blocks = [];
  for (let frame = 0; frame < samples.length; frame += 128) {
    const block = Array.from(samples.subarray(frame, frame + 128));
    if (block.some((sample) => sample !== 0)) blocks.push({ frame, samples: block });
  }
  return { sampleRate: rate, blocks };
}

test('finds each sound, its changes of pitch, and its lengths, to a twentieth of a ms', () => {
  const beep = { start: 0.10001, parts: [[440.126, 0.1], [280.024, 0.15]] };
  const later = { start: 0.5003, parts: [[1000.152, 0.2]] };
  const sounds = soundsIn(record([beep, later], 0.8));
  assert.equal(sounds.length, 2);
  const near = (heard, asked, what) =>
    assert.ok(Math.abs(heard - asked) < 0.00005, `${what}: ${heard} s, not ${asked}`);
  near(sounds[0].start, 0.10001, 'the beep starts');
  assert.equal(sounds[0].parts.length, 2);
  near(sounds[0].parts[1].from, 0.20001, 'its pitch changes');
  near(sounds[0].end, 0.35051, 'its fade ends');
  assert.ok(Math.abs(sounds[0].parts[0].hertz - 440.126) < 0.01, `${sounds[0].parts[0].hertz}`);
  assert.ok(Math.abs(sounds[0].parts[1].hertz - 280.024) < 0.01, `${sounds[0].parts[1].hertz}`);
  near(sounds[1].start, 0.5003, 'the next sound starts');

  const rows = heardLengths(sounds, [
    { parts: [[440, 100], [280, 150]] },
    { after: 150, parts: [[1000, 200]] },
  ], ramp);
  const lengths = Object.fromEntries(rows.map(({ what, heard }) => [what, heard]));
  const expected = {
    'sound 1 part 1 (440 Hz)': 100,
    'sound 1 part 2 (280 Hz)': 150,
    'sound 1 whole': 250,
    'silence before sound 2': 150.29,
    'sound 2 part 1 (1000 Hz)': 200,
    'sound 2 whole': 200,
  };
  for (const [what, ms] of Object.entries(expected)) {
    assert.ok(Math.abs(lengths[what] - ms) < 0.05, `${what}: ${lengths[what]} ms, not ${ms}`);
  }
});

test('tells a note that stops at full level from one that fades out', () => {
  const [faded, cut] = soundsIn(record([
    { start: 0.01, parts: [[1000.152, 0.1003]] },
    { start: 0.2, parts: [[1000.152, 0.1003]], hardStop: true },
  ], 0.4));
  assert.ok(faded.fall < 0.6 * faded.peak, `the fade's last quarter ms reaches ${faded.fall}`);
  assert.ok(faded.rise < 0.6 * faded.peak, `the rise's first quarter ms reaches ${faded.rise}`);
  assert.ok(cut.fall > 0.6 * cut.peak, `the cut's last quarter ms reaches only ${cut.fall}`);
});

test('tells a note the browser began past where the page placed it', () => {
  // Two notes heard from 0.10001 s and 0.5003 s; `placed` the starts the page gave.
  const recording = record([
    { start: 0.10001, parts: [[1000.152, 0.1]] },
    { start: 0.5003, parts: [[1000.152, 0.1]] },
  ], 0.7);
  const sounds = soundsIn(recording);
  const cases = [
    { placed: [0.10001, 0.5003], late: 0, what: 'both where placed' },
    // Placed between two samples: heard from the first sample after it that is not 0.
    { placed: [0.1, 0.50029], late: 0, what: 'placed half a sample before' },
    { placed: [0.10001, 0.4929], late: 1, what: 'the second begun 7.4 ms late' },
    { placed: [0.0993, 0.4929], late: 2, what: 'both begun late' },
    { placed: [0.10001, 0.5003, 0.61], late: 0, what: 'a start not yet heard' },
    { placed: [], late: 0, what: 'nothing placed' },
  ];
  for (const { placed, late, what } of cases) {
    const heard = { ...recording, placed: placed.map((when) => ({ what: 'start', when })) };
    assert.equal(startsHeardLate(sounds, heard), late, what);
  }
});
