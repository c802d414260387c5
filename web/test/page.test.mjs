// The page in a real browser: the game's opening, a trip with its pauses, the word lock, the
// error marker and its beep, Ctrl-C and a new game, read from the terminal's own buffer.

import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import {
  answer, controlCDuringTheTrip, endLine, exitStatus, expectLines, hubPrompt, readScreen,
  rideTheGlideShip, startBrowsing, title, titlePrompt, waitForText,
} from '../scripts/browser.mjs';
import { webDir } from '../scripts/build.mjs';

const resultsDir = join(webDir, 'test-results');

// The interval timer's pitch for a tone of `hertz`, as the speaker sounds it.
const timerPitch = (hertz) => 1193181 / Math.floor(1193181 / hertz);

// Notes every oscillator the page makes: its type, the frequencies it is given, and when on the
// audio's timeline, in ms, it is to start and stop (the page places its notes ahead of the
// audio, so the moments of its calls say little about a note's length).
function instrumentOscillators() {
  window.oscillators = [];
  const create = BaseAudioContext.prototype.createOscillator;
  BaseAudioContext.prototype.createOscillator = function () {
    const node = create.call(this);
    const note = { type: null, frequencies: [], started: null, stopped: null };
    window.oscillators.push(note);
    const { start, stop } = node;
    node.start = function (...args) {
      note.type = node.type;
      note.frequencies.push(node.frequency.value);
      note.started = 1000 * (args[0] ?? this.context.currentTime);
      return start.apply(this, args);
    };
    node.stop = function (...args) {
      note.stopped = 1000 * (args[0] ?? this.context.currentTime);
      return stop.apply(this, args);
    };
    const change = node.frequency.setValueAtTime;
    node.frequency.setValueAtTime = function (value, time) {
      note.frequencies.push(value);
      return change.call(this, value, time);
    };
    return node;
  };
}

let browsing;
before(async () => {
  browsing = await startBrowsing();
  mkdirSync(resultsDir, { recursive: true });
});
after(() => browsing?.close());

async function openGame(options = {}) {
  const page = await browsing.browser.newPage(options);
  await page.addInitScript(instrumentOscillators);
  const failures = [];
  page.on('pageerror', (error) => failures.push(error));
  await page.goto(browsing.url);
  await waitForText(page, titlePrompt);
  return { page, failures };
}

// The frequencies an oscillator was given, against the tones the game asked for; Web Audio
// keeps them in single precision.
function assertPitches(frequencies, tones) {
  assert.equal(frequencies.length, tones.length, `frequencies ${frequencies}`);
  tones.forEach((hertz, i) => {
    assert.ok(Math.abs(frequencies[i] - timerPitch(hertz)) < 0.001,
      `${frequencies[i]} Hz for a tone of ${hertz}`);
  });
}

const oscillators = (page) => page.evaluate(() => window.oscillators);

// Taps what reaches the page's output: whatever is connected to the audio destination is heard
// by a recorder too, which notes the largest sample of each block of 256 and when it came.
function tapOutput() {
  window.tapped = [];
  const connect = AudioNode.prototype.connect;
  AudioNode.prototype.connect = function (target, ...rest) {
    if (target instanceof AudioDestinationNode) {
      const recorder = this.context.createScriptProcessor(256, 1, 1);
      recorder.onaudioprocess = ({ inputBuffer }) => {
        const samples = inputBuffer.getChannelData(0);
        let peak = 0;
        for (const sample of samples) peak = Math.max(peak, Math.abs(sample));
        window.tapped.push({ at: performance.now(), peak });
      };
      connect.call(this, recorder);
      connect.call(recorder, target);
    }
    return connect.call(this, target, ...rest);
  };
}

describe('one game in the page', () => {
  let page;
  let failures;
  before(async () => {
    ({ page, failures } = await openGame());
  });
  after(() => page.close());

  test('the title screen', async () => {
    const { screen } = await readScreen(page);
    assert.deepEqual(screen.slice(0, 3), ['', title, titlePrompt]);
    await page.screenshot({ path: join(resultsDir, 'title.png') });
  });

  test('the name and the morning lines', async () => {
    await answer(page, '1');
    await waitForText(page, 'What is your name? ');
    await answer(page, 'Tam');
    await waitForText(page, hubPrompt);
    await expectLines(page, ['What is your name? Tam', 'Greetings, Tam', '', '',
      "You wake up. It's another day in Ostavel.", "The sky is bright, and it's time to work.",
      'You step outside.', '', 'Where would you like to go?', hubPrompt]);
  });

  test('a line that is no number is marked, with the error beep', async () => {
    await answer(page, 'x');
    await waitForText(page, '[Invalid character]');
    // The prompt is 46 columns wide: the corner stands under the x in column 47, the message to
    // its left, in the box characters of the DOS screen.
    await expectLines(page, [`${hubPrompt}x`, `${' '.repeat(25)}[Invalid character]──┘`, '',
      hubPrompt]);
    const beep = (await oscillators(page)).at(-1);
    assert.equal(beep.type, 'square');
    assertPitches(beep.frequencies, [440, 280]);
    assert.ok(beep.stopped !== null && beep.stopped - beep.started >= 240, 'the beep took 250 ms');
  });

  test('a trip by Glide Ship, with its two one-second pauses', async () => {
    await rideTheGlideShip(page);
    await expectLines(page, ['Are you going to 1.Travel/2.Go Back? 1', '',
      'You are in the Glide Ship. You are travelling high between the lattice trees.',
      'You arrive at another Lattice Tree', '', 'You are at the Glide Ship Dock']);
  });

  test('to the Link-In Point and a word of the lock', async () => {
    await answer(page, '2'); // walk to the plaza
    await answer(page, '2'); // the Link-In Point's Glide Ship
    await answer(page, '1'); // travel
    await waitForText(page, 'You arrive at a mystical place.');
    await answer(page, '2'); // downstairs
    await answer(page, '2'); // the book
    await answer(page, '1'); // try the lock
    await waitForText(page, '(61 to go back) Select a word:  ');
    await answer(page, '10');
    await waitForText(page, '(61 to go back) Select the next word:  ');
    await expectLines(page, ['(61 to go back) Select a word:  10', '',
      'The first word is Creativity.']);
  });

  test('Ctrl-C ends the game, with its beep, and a key plays again', async () => {
    const before = (await oscillators(page)).length;
    await page.keyboard.press('Control+C');
    await waitForText(page, 'Press any key...');
    await expectLines(page, ['(61 to go back) Select the next word:  <Ctrl-C>', '',
      'Press any key...']);
    await page.keyboard.press('x');
    await waitForText(page, endLine);
    await expectLines(page, ['Press any key...', '', endLine]);
    assert.equal(await exitStatus(page), '1');

    // The Ctrl-C's own tone, which carries on into the 250 ms beep of "Press any key...": one
    // sound, as on a terminal.
    const beeps = (await oscillators(page)).slice(before);
    assert.equal(beeps.length, 1);
    assertPitches(beeps[0].frequencies, [1000]);
    assert.notEqual(beeps[0].stopped, null, 'the beep stopped');
    assert.ok(beeps[0].stopped - beeps[0].started >= 340, 'Ctrl-C and Press any key sound 350 ms');

    await page.keyboard.press('y');
    await page.waitForFunction(() => window.ostavelScreen().screen[2].startsWith('Select:'));
    const { screen } = await readScreen(page);
    assert.deepEqual(screen.slice(0, 4), ['', title, titlePrompt, '']);
    assert.equal(await exitStatus(page), null, 'a new game plays');
    assert.deepEqual(failures, []);
  });
});

describe('the two other ways out', () => {
  test('Close at the title ends with status 0', async () => {
    const { page } = await openGame();
    await answer(page, '3');
    await waitForText(page, 'Linking out...');
    await page.keyboard.press('x'); // the key that ends the game
    await waitForText(page, endLine);
    await expectLines(page, ['Linking out...', '', endLine]);
    assert.equal(await exitStatus(page), '0');
    await page.keyboard.press('x');
    await page.waitForFunction(() => window.ostavelScreen().screen[2].startsWith('Select:'));
    await page.close();
  });

  test('Ctrl-C during a pause ends the game at once, as on a terminal', async () => {
    const { page } = await openGame();
    await controlCDuringTheTrip(page);
    await page.close();
  });
});

describe('the keys of the terminal in the page', () => {
  test('Backspace and Left arrow erase, Esc clears the answer and gives 0', async () => {
    const { page } = await openGame();
    await answer(page, '1');
    await page.keyboard.type('Tax');
    await page.keyboard.press('Backspace');
    await page.keyboard.type('mm');
    await page.keyboard.press('ArrowLeft');
    await page.keyboard.press('Enter');
    await waitForText(page, hubPrompt);
    // An Esc on its own is the Esc key at once: the 7 goes, and the hub asks again.
    await page.keyboard.type('7');
    await page.keyboard.press('Escape');
    await expectLines(page, ['What is your name? Tam', 'Greetings, Tam', '', '',
      "You wake up. It's another day in Ostavel.", "The sky is bright, and it's time to work.",
      'You step outside.', '', 'Where would you like to go?', hubPrompt, '',
      'Where would you like to go?', hubPrompt]);
    await page.close();
  });
});

describe('the page itself', () => {
  test('fetches nothing after it has loaded, and only from its own server', async () => {
    const page = await browsing.browser.newPage();
    const requests = [];
    page.on('request', (request) => requests.push(request.url()));
    await page.goto(browsing.url, { waitUntil: 'load' });
    await waitForText(page, titlePrompt);
    const loaded = requests.length;
    await answer(page, '1');
    await answer(page, 'Tam');
    await waitForText(page, hubPrompt);
    assert.equal(requests.length, loaded, `fetched later: ${requests.slice(loaded)}`);
    for (const url of requests) assert.ok(url.startsWith(browsing.url), url);
    await page.close();
  });

  test('fits its 80 columns into a phone-wide window', async () => {
    const { page } = await openGame({ viewport: { width: 390, height: 800 } });
    const box = await page.locator('.xterm-screen').boundingBox();
    const frame = await page.locator('#frame').boundingBox();
    assert.ok(box.x >= frame.x && box.x + box.width <= frame.x + frame.width,
      `the screen spans ${box.x} to ${box.x + box.width}, its frame ${frame.x} to ${frame.x + frame.width}`);
    assert.ok(frame.x >= 0 && frame.x + frame.width <= 390, 'the frame is in the window');
    assert.ok(box.width >= 300, `the screen is ${box.width} wide`);
    const { screen } = await readScreen(page);
    assert.equal(screen[2], titlePrompt, 'the prompt keeps to one row');
    await page.close();
  });

  test('muted, no sample of a beep reaches the output; unmuted, full level; kept', async () => {
    const { page } = await openGame();
    await page.addInitScript(tapOutput); // for the reload too
    await page.evaluate(tapOutput);
    const clock = () => page.evaluate(() => performance.now());
    // The error beep, 440 then 280 Hz for 250 ms in all, and what the output carried from the
    // key to the question asked again after it.
    const asked = () =>
      window.ostavelScreen().history.filter((line) => line.startsWith('Select:')).length;
    const beep = async () => {
      const from = await clock();
      const before = await page.evaluate(asked);
      await answer(page, 'x');
      // A function, not a string: the page's policy lets no string be run as script.
      await page.waitForFunction((count) => window.ostavelScreen().history
        .filter((line) => line.startsWith('Select:')).length > count, before);
      await page.waitForTimeout(30); // the recorder's last block
      return page.evaluate((t) => window.tapped.filter((block) => block.at >= t), from);
    };
    const peak = (blocks) => Math.max(0, ...blocks.map((block) => block.peak));

    const before = await beep(); // the first key also lets the page make sound
    assert.ok(before.length > 10, `the tap heard ${before.length} blocks`);
    assert.ok(Math.abs(peak(before) - 0.18) < 0.01, `the beep's peak is ${peak(before)}`);

    const sound = page.getByRole('button', { name: 'Sound', exact: true });
    await sound.click();
    assert.equal(await sound.getAttribute('aria-pressed'), 'false');
    assert.equal(await sound.innerText(), 'Sound: off');
    await page.waitForTimeout(300); // no sound meanwhile: the master level is left alone
    const muted = await beep();
    assert.ok(muted.length > 10, `the tap heard ${muted.length} blocks`);
    assert.equal(peak(muted), 0, 'not a sample of the muted beep');

    await sound.click();
    assert.equal(await sound.getAttribute('aria-pressed'), 'true');
    assert.equal(await sound.innerText(), 'Sound: on');
    const unmuted = await beep();
    assert.ok(Math.abs(peak(unmuted) - 0.18) < 0.01, `the beep's peak is ${peak(unmuted)}`);

    // The keys still go to the game.
    await waitForText(page, titlePrompt);
    await answer(page, '1');
    await waitForText(page, 'What is your name? ');

    // Muted again, and so after a reload.
    await sound.click();
    await page.reload();
    await waitForText(page, titlePrompt);
    assert.equal(await sound.getAttribute('aria-pressed'), 'false');
    assert.equal(await sound.innerText(), 'Sound: off');
    assert.equal(peak(await beep()), 0, 'not a sample of a beep after the reload');
    await page.close();
  });
});
