// The page's speaker on an audio context of our own, whose clock the test moves: where each
// note's start and stop are placed on the audio's timeline, when the page is on time and when
// it was held up past what the audio had rendered.

import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { test } from 'node:test';

// The speaker as the page loads it, a module of its own (whatever node makes of a plain .js).
const source = readFileSync(new URL('../page/speaker.js', import.meta.url), 'utf8');
const { createSpeaker } = await import(`data:text/javascript,${encodeURIComponent(source)}`);

const sampleRate = 48000;
const block = 128 / sampleRate;

// An audio context whose clock stands where the test puts it; it notes every start and stop.
class TestContext {
  static latest = null;

  constructor() {
    this.currentTime = 0;
    this.sampleRate = sampleRate;
    this.state = 'running';
    this.destination = {};
    this.placed = [];
    TestContext.latest = this;
  }

  createGain() {
    return { gain: new TestParam(), connect: (to) => to, disconnect() {} };
  }

  createOscillator() {
    const placed = this.placed;
    return {
      type: 'sine',
      frequency: new TestParam(),
      connect: (to) => to,
      start: (at) => placed.push({ what: 'start', at }),
      stop: (at) => placed.push({ what: 'stop', at }),
    };
  }

  resume() {}
}

class TestParam {
  value = 0;
  setValueAtTime() {}
  linearRampToValueAtTime() {}
  cancelScheduledValues() {}
}

globalThis.AudioContext = TestContext;

// A 250 ms note, as the game stamps it; `heldUp` moves the audio's clock on to `seconds` between
// the game's silence and the moment the page gets the silence to the audio.
async function playNote({ heldUp } = {}) {
  const speaker = createSpeaker();
  speaker.unlock();
  const context = TestContext.latest;
  const begun = performance.now();
  speaker.sound(1000, begun);
  context.currentTime = 0.1;
  speaker.silence(begun + 250);
  if (heldUp !== undefined) context.currentTime = heldUp;
  await Promise.resolve();
  const [start, stop] = context.placed;
  return { speaker, start: start.at, stop: stop.at };
}

test('a note is placed as long as the game timed it, and its fade after it', async () => {
  const { speaker, start, stop } = await playNote();
  assert.ok(Math.abs(stop - start - 0.2505) < 1e-9, `${stop - start} s`);
  assert.equal(speaker.timesLate, 0);
});

test('a silence that reaches the audio after its moment was rendered is placed after it, ' +
  'and counted late', async () => {
  // The note was placed about 20 ms ahead: its stop at about 0.27 s, rendered by 0.3 s.
  const { speaker, stop } = await playNote({ heldUp: 0.3 });
  assert.ok(stop >= 0.3 + block, `stopped at ${stop} s, in what was already rendered`);
  assert.ok(Math.abs(stop - (0.3 + block + 0.0005)) < 1e-9, `stopped at ${stop} s`);
  assert.equal(speaker.timesLate, 1);
});
