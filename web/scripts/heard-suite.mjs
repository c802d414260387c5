// The page's sound as a player hears it, the same tests in each browser (web/test/heard*.test.mjs
// run them): the notes of three plays, every part within half a millisecond of what the game
// timed, at the timer's pitch, starting and stopping without a click; and every way out of a game
// that can cut a sound short, the sound fading out instead, within a bound.

import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import {
  compareHeard, endings, fade, playerOf, plays, soundsIn, startsHeardLate, timerPitch,
} from './heard.mjs';

// Every heard length within this of the length asked.
const exact = 0.5; // ms
// Web Audio keeps a frequency in single precision, and a browser's oscillator steps its phase
// in it: the pitch heard may be off by a hundredth of a hertz or two.
const inTune = 0.05; // Hz
const level = 0.18; // the page's peak level
// The longest play takes about 12 s on two cores: one that hangs fails within this, rather
// than holding the whole suite up.
const patience = { timeout: 90000 };
// A sound fades out within this of the key that cut it short, on the audio's timeline (a
// player hears both the output's latency later): the distance the page places changes at
// (20 ms beyond the audio's clock), how long the page takes to see the key, and the fade.
export const fadeBound = 0.05; // seconds

// A start or a stop at full level clicks: in its first and last quarter of a millisecond the
// half-millisecond ramp stays below half the peak.
function assertNoClick(sound, what) {
  assert.ok(Math.abs(sound.peak - level) < 0.01, `${what}: the peak is ${sound.peak}`);
  assert.ok(sound.rise <= 0.6 * sound.peak, `${what} starts at ${sound.rise}, a click`);
  assert.ok(sound.fall <= 0.6 * sound.peak, `${what} stops at ${sound.fall}, a click`);
}

function assertInTune(heardHertz, hertz, what) {
  assert.ok(Math.abs(heardHertz - timerPitch[hertz]) < inTune,
    `${what}: ${heardHertz} Hz heard for ${timerPitch[hertz]} Hz`);
}

// `engine` opens pages: `{ name, start() }`, start() resolving to `{ open(), close() }`,
// open() to a page that records its output from its first script on.
export function heardSuite(engine) {
  describe(`the sound as heard in ${engine.name}`, () => {
    let browsing;
    before(async () => {
      browsing = await engine.start();
    });
    after(() => browsing?.close());

    // What the page's output heard, how many of its speaker's changes came late, and how many
    // notes the browser began later than the page placed them.
    async function play(keys) {
      const page = await browsing.open();
      try {
        const player = playerOf(page);
        await keys(player);
        const heard = await player.heard();
        const late = await page.evaluate(() => window.ostavelSpeakerLate?.() ?? 0);
        const startedLate = startsHeardLate(soundsIn(heard), heard);
        return { heard, late, startedLate };
      } finally {
        await page.close();
      }
    }

    // Where each sound was heard beside where the page placed its notes, in seconds on the
    // context's timeline: what a failure shows.
    function whereHeard(heard) {
      const sounds = soundsIn(heard).map(({ start, end }) => [start, end]);
      const placed = heard.placed.map(({ what, when, currentTime }) =>
        `${what} ${when.toFixed(5)} (clock ${currentTime.toFixed(5)})`);
      return `sounds heard ${JSON.stringify(sounds)}; notes placed: ${placed.join(', ')}`;
    }

    // A play in which the page itself was held up past the distance its speaker places changes
    // ahead (a machine loaded past its cores: the speaker then lengthens a note rather than cut
    // it, and says so), or in which the browser's audio began a note past where the page placed
    // it (held up between the two), is played again, four times at most: the suite's files run
    // side by side, and in a Debian 13 run the first play of a browser's suite was held up twice
    // in a row. A play heard wrong with the page and its browser on time fails at once.
    async function hearOnTime(keys, check) {
      const attempts = 5;
      for (let attempt = 1; ; ++attempt) {
        const { heard, late, startedLate } = await play(keys);
        try {
          check(heard);
          return;
        } catch (error) {
          const heldUp = `the page was held up ${late} times, and the browser began ` +
            `${startedLate} notes late`;
          if ((late === 0 && startedLate === 0) || attempt === attempts) {
            error.message += ` (${heldUp}; ${whereHeard(heard)})`;
            throw error;
          }
          console.log(`${heldUp} in play ${attempt} (a busy machine); playing it again`);
        }
      }
    }

    for (const { name, keys, heard: asked } of plays) {
      test(`${name}: every part as long as the game timed it`, patience, () =>
        hearOnTime(keys, (heard) => {
          const { sounds, rows, pitches } = compareHeard(heard, asked);
          const spans = sounds.map(({ start, end }) => [start, end]);
          assert.equal(sounds.length, asked.length, `sounds heard: ${JSON.stringify(spans)}`);
          const wrong = rows.filter(({ error }) => !(Math.abs(error) <= exact));
          assert.deepEqual(wrong, [], 'every part within 0.5 ms');
          for (const { what, asked: hertz, heard: heardHertz } of pitches) {
            assert.ok(Math.abs(heardHertz - hertz) < inTune, `${what}: ${heardHertz} Hz`);
          }
          sounds.forEach((sound, i) => assertNoClick(sound, `sound ${i + 1}`));
        }));
    }

    for (const { name, keys, sounds: expected } of endings) {
      test(`${name}: the last sound fades out`, patience, () =>
        hearOnTime(keys, (heard) => {
          const sounds = soundsIn(heard);
          assert.equal(sounds.length, expected.length, `${sounds.length} sounds heard`);
          expected.forEach(({ hertz, ms, cut }, i) => {
            const sound = sounds[i];
            assertInTune(sound.parts.at(-1).hertz, hertz, `sound ${i + 1}`);
            assertNoClick(sound, `sound ${i + 1}`);
            const length = 1000 * (sound.end - fade - sound.start);
            if (ms !== undefined) {
              assert.ok(Math.abs(length - ms) <= exact, `sound ${i + 1} lasted ${length} ms`);
            }
            if (!cut) return;
            // Cut short where Ctrl-C came, and faded out soon after it.
            const key = heard.keys.find((k) => k.ctrl && k.key.toLowerCase() === 'c');
            assert.ok(key !== undefined, 'the Ctrl-C was seen');
            const late = sound.end - key.renderedAt;
            assert.ok(late >= 0 && late <= fadeBound,
              `the sound ended ${(1000 * late).toFixed(1)} ms after the key`);
          });
        }));
    }
  });
}
