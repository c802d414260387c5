// The page's sound as heard: a recorder put between the page's audio graph and its output, and
// what the tests and the benchmark read from what it recorded (each sound's start and end, and
// where its pitch changes, to the sample).
//
// recordOutput() runs in the page before its own scripts (playwright's addInitScript, puppeteer's
// evaluateOnNewDocument, given `recorderPath`). Every audio context the page makes gets an
// AudioWorklet that passes what reaches the output through unchanged and sends each block of 128
// samples that is not exact silence to window.ostavelHeard, with its place on the context's
// timeline, a few times a second. Until the worklet has loaded (a few milliseconds after the
// context is made) nothing reaches the output.

import { endLine, hubPrompt } from './browser.mjs';

// The recorder, an AudioWorklet module. The page's policy lets a worklet load from the page's
// own origin alone, so the tests' server hands it out beside the page (`recorderFiles`, for
// serve()'s `files`), and the page as it is released knows nothing of it.
export const recorderPath = '/heard-recorder.js';
const recorderModule = `class OstavelRecorder extends AudioWorkletProcessor {
  constructor() {
    super();
    this.blocks = 0;
    this.frame = 0;
    this.sounding = [];
  }
  process(inputs, outputs) {
    const input = inputs[0][0];
    const output = outputs[0][0];
    if (input !== undefined) output.set(input);
    // Each call is the block after the one before: chromium's currentFrame now and then
    // still names the block before.
    this.frame = Math.max(this.frame, currentFrame);
    if (input !== undefined && input.some((sample) => sample !== 0)) {
      this.sounding.push({ frame: this.frame, samples: input.slice() });
    }
    this.frame += 128;
    // Sent a few times a second, with the frame reached, so that the page knows how far
    // the output has gone: a message for every block would hold the page's timers up.
    if (++this.blocks % 32 === 0) {
      this.port.postMessage({ frame: this.frame, blocks: this.sounding });
      this.sounding = [];
    }
    return true;
  }
}
registerProcessor('ostavel-recorder', OstavelRecorder);
`;
export const recorderFiles = {
  [recorderPath]: { type: 'text/javascript', content: recorderModule },
};

// Runs in the page, with the recorder's path (`recorderPath`): no references outside the
// function.
export function recordOutput(moduleUrl) {
  const heard = {
    ready: false,
    sampleRate: null,
    frame: 0,
    lastSoundFrame: -1,
    blocks: [],
    keys: [],
    placed: [],
    context: null,
  };
  window.ostavelHeard = heard;

  // Where on the context's timeline the page placed each start and stop of a note, and how far
  // the context's clock had come then.
  for (const what of ['start', 'stop']) {
    const original = AudioScheduledSourceNode.prototype[what];
    AudioScheduledSourceNode.prototype[what] = function (when = 0, ...rest) {
      heard.placed.push({ what, when, currentTime: this.context.currentTime });
      return original.call(this, when, ...rest);
    };
  }

  const connect = AudioNode.prototype.connect;
  const junctions = new WeakMap();
  // The node that stands for the output of `context`: a gain of 1 that the recorder hears.
  function junctionOf(context) {
    let junction = junctions.get(context);
    if (junction !== undefined) return junction;
    junction = context.createGain();
    junctions.set(context, junction);
    heard.context = context;
    heard.sampleRate = context.sampleRate;
    context.audioWorklet.addModule(moduleUrl).then(() => {
      const recorder = new AudioWorkletNode(context, 'ostavel-recorder', {
        numberOfInputs: 1,
        numberOfOutputs: 1,
        outputChannelCount: [1],
        channelCount: 1,
        channelCountMode: 'explicit',
      });
      recorder.port.onmessage = ({ data }) => {
        heard.frame = data.frame;
        for (const block of data.blocks) {
          heard.blocks.push(block);
          heard.lastSoundFrame = block.frame + 128;
        }
      };
      connect.call(junction, recorder);
      connect.call(recorder, context.destination);
      heard.ready = true;
    });
    return junction;
  }
  AudioNode.prototype.connect = function (target, ...rest) {
    const to = target instanceof AudioDestinationNode ? junctionOf(this.context) : target;
    return connect.call(this, to, ...rest);
  };

  // When each key came, on the page's clock and on the context's as the page read it then.
  // (Not by the output's own timestamp: Firefox's getOutputTimestamp() now and then holds the
  // page up for good.)
  window.addEventListener('keydown', (event) => {
    const context = heard.context;
    heard.keys.push({
      key: event.key,
      ctrl: event.ctrlKey,
      at: event.timeStamp,
      contextTime: context === null ? null : context.currentTime,
      now: performance.now(),
    });
  }, true);
}

// What the recorder holds, taken out of the page: the sample rate, the frame the output has
// reached, the key presses, and the blocks of sound (their samples as plain arrays). Each key's
// `renderedAt` is its moment on the context's timeline, as far as the context had rendered when
// it came: what is rendered then is heard the output's latency later.
export function takeHeard(page) {
  return page.evaluate(() => {
    const heard = window.ostavelHeard;
    return {
      sampleRate: heard.sampleRate,
      frame: heard.frame,
      keys: heard.keys.map(({ key, ctrl, at, contextTime, now }) => ({
        key,
        ctrl,
        renderedAt: contextTime === null ? null : contextTime + (at - now) / 1000,
      })),
      blocks: heard.blocks.map(({ frame, samples }) => ({ frame, samples: Array.from(samples) })),
      placed: heard.placed,
    };
  });
}

// Sounds apart by less exact silence than this are one sound.
const shortestGap = 0.001; // seconds
// A half period of the wave belongs to a pitch when it is this close to that pitch's half period.
const samePitch = 0.01;

// The sounds in what was heard, in order: each `{ start, end, parts }` in seconds on the
// context's timeline, `start` at the first sample of its rise and `end` just after the last
// sample of its fade, and `parts` its pitches in order, each `{ hertz, from, to }`, from its start
// to the first change of pitch, from change to change, and from the last change to its end.
// `peak` is its largest sample, `rise` and `fall` the largest samples of its first and last
// quarter millisecond.
export function soundsIn({ sampleRate, blocks }) {
  const sorted = [...blocks].sort((a, b) => a.frame - b.frame);
  const sounds = [];
  let current = null;
  for (const { frame, samples } of sorted) {
    for (let i = 0; i < samples.length; ++i) {
      if (samples[i] === 0) continue;
      const at = frame + i;
      if (current === null || at - current.last > shortestGap * sampleRate) {
        current = { first: at, last: at, samples: [] };
        sounds.push(current);
      }
      // Exact zeros within a sound (the wave passing through 0) stay in it.
      for (let gap = current.last + 1; gap < at; ++gap) current.samples.push(0);
      current.samples.push(samples[i]);
      current.last = at;
    }
  }
  return sounds.map((sound) => describe(sound, sampleRate));
}

function describe({ first, samples }, sampleRate) {
  const start = first / sampleRate;
  const end = (first + samples.length) / sampleRate;
  const quarter = Math.round(0.00025 * sampleRate);
  const largest = (from, to) => Math.max(...samples.slice(from, to).map(Math.abs));
  const pitches = pitchRuns(samples, sampleRate);
  const parts = pitches.map(({ hertz }, i) => ({
    hertz,
    from: i === 0 ? start : (first + pitches[i].from) / sampleRate,
    to: i === pitches.length - 1 ? end : (first + pitches[i + 1].from) / sampleRate,
  }));
  return {
    start,
    end,
    parts,
    peak: largest(0, samples.length),
    rise: largest(0, quarter),
    fall: largest(samples.length - quarter, samples.length),
  };
}

// Where the wave crosses 0, in samples from the sound's first, between samples by a straight
// line: a square wave crosses twice a period, at its two edges.
function crossings(samples) {
  const found = [];
  for (let i = 1; i < samples.length; ++i) {
    const a = samples[i - 1];
    const b = samples[i];
    if ((a < 0 && b >= 0) || (a > 0 && b <= 0)) found.push(i - 1 + a / (a - b));
  }
  return found;
}

// The runs of one pitch, each `{ hertz, from }` with `from` where it begins (in samples from the
// sound's first; the first run at 0). A change of pitch falls within one half period, which is
// then part the old pitch's and part the new one's, and may pass for either: each run's pitch is
// taken from its half periods but the one at either side of a change, and where in the half
// periods between the two the change fell follows from how long they lasted.
function pitchRuns(samples, sampleRate) {
  const at = crossings(samples);
  const halves = at.slice(1).map((x, i) => x - at[i]);
  // Half periods `first` to `last`: at least two alike, and every one after them alike too.
  const found = [];
  let i = 0;
  while (i < halves.length) {
    if (i + 1 < halves.length && alike(halves[i], halves[i + 1])) {
      let j = i + 2;
      while (j < halves.length && alike(halves[j], halves[i])) ++j;
      found.push({ first: i, last: j - 1 });
      i = j;
    } else {
      ++i;
    }
  }
  const runs = found.map(({ first, last }, k) => {
    const inner = {
      first: k > 0 && last > first ? first + 1 : first,
      last: k < found.length - 1 && last > first + 1 ? last - 1 : last,
    };
    const half = (at[inner.last + 1] - at[inner.first]) / (inner.last + 1 - inner.first);
    return { ...inner, half, hertz: sampleRate / (2 * half) };
  });
  return runs.map((run, k) => {
    if (k === 0) return { hertz: run.hertz, from: 0 };
    const before = runs[k - 1];
    // The old pitch's last crossing taken whole, and the new one's first: between them lies
    // the change. (change - from) / before.half + (to - change) / run.half is the number of
    // half periods between them.
    const from = at[before.last + 1];
    const to = at[run.first];
    const count = run.first - before.last - 1;
    let change = from;
    if (count > 0) {
      change = from + (count - (to - from) / run.half) / (1 / before.half - 1 / run.half);
      change = Math.min(Math.max(change, from), to);
    }
    return { hertz: run.hertz, from: change };
  });
}

function alike(a, b) {
  return Math.abs(a - b) <= samePitch * Math.max(a, b);
}

// How many of `sounds` began later than the page placed their start (by more than the first
// samples of its rise, which may be exact zeros): the browser's audio had rendered past that moment before the note reached
// it, and began it where it could. A browser held up between the page's call and its rendering
// does that, while the page placed the note where the game timed it.
export function startsHeardLate(sounds, { sampleRate, placed }) {
  const starts = placed.filter(({ what }) => what === 'start').map(({ when }) => when);
  const sample = 1 / sampleRate;
  return sounds.filter(({ start }) => {
    const before = starts.filter((when) => when <= start + sample);
    return before.length > 0 && start - Math.max(...before) > 4 * sample;
  }).length;
}

// The lengths as heard, in milliseconds, of `sounds` and of the silences between them, beside
// what was asked: `asked` is a list of sounds, each a list of `[hertz, ms]` parts, with the
// silence before each sound but the first as `{ after: ms }` where the game timed one. A
// sound's last part ends where its fade begins (`fade` seconds before its end), and a silence
// runs from there to the next sound's first sample.
export function heardLengths(sounds, asked, fade) {
  const rows = [];
  asked.forEach((wanted, s) => {
    const sound = sounds[s];
    if (sound === undefined) {
      rows.push({ what: `sound ${s + 1}`, asked: NaN, heard: NaN });
      return;
    }
    if (wanted.after !== undefined && s > 0) {
      rows.push({
        what: `silence before sound ${s + 1}`,
        asked: wanted.after,
        heard: 1000 * (sound.start - (sounds[s - 1].end - fade)),
      });
    }
    const parts = wanted.parts;
    parts.forEach(([hertz, ms], p) => {
      const part = sound.parts[p];
      rows.push({
        what: `sound ${s + 1} part ${p + 1} (${hertz} Hz)`,
        asked: ms,
        heard: part === undefined ? NaN
          : 1000 * ((p === sound.parts.length - 1 ? part.to - fade : part.to) - part.from),
        hertz: part?.hertz,
      });
    });
    rows.push({
      what: `sound ${s + 1} whole`,
      asked: parts.reduce((sum, [, ms]) => sum + ms, 0),
      heard: 1000 * (sound.end - fade - sound.start),
    });
  });
  return rows;
}

// ---- The plays that the tests and the benchmark hear ----

// Every start and stop fades over half a millisecond: a sound's last part ends where its fade
// begins.
export const fade = 0.0005; // seconds

// The timer's pitches of the tones the plays sound, 1193181 / (1193181 div f) Hz.
const pitch = {
  264: 264.037, 280: 280.024, 294: 294.032, 328: 328.067, 352: 352.075, 392: 392.107,
  438: 438.025, 440: 440.126, 494: 494.071, 528: 528.19, 1000: 1000.152,
};

export const titlePrompt = 'Select: 1.Start New Game/2.Credits/3.Close  ';
const trimPrompt = 'How much will you trim them? 0-7  ';
const weavePrompt = 'How fast do you Weave? 1-10  ';
const notesPrompt = 'Notes 1-8 or stop (9)  ';
// Longer than any quiet after which the page draws its distance afresh (3 s).
const longQuiet = 3500; // ms

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// A player at the page, in either driver (playwright's page or puppeteer's): what the plays do
// with it. The page records its output (recordOutput) from its first script on.
export function playerOf(page) {
  const until = async (test, arg, timeout = 20000) => {
    const giveUp = Date.now() + timeout;
    while (!(await page.evaluate(test, arg))) {
      if (Date.now() > giveUp) throw new Error(`waited ${timeout} ms for ${test} (${arg})`);
      await sleep(Number(process.env.POLL ?? 20));
    }
  };
  const count = (text) => page.evaluate((wanted) => {
    const history = window.ostavelScreen?.().history ?? [];
    return history.filter((line) => line.includes(wanted)).length;
  }, text);
  return {
    page,
    until,
    count,
    waitForText: (text, timeout) => until(
      (wanted) => window.ostavelScreen?.().history.some((line) => line.includes(wanted)), text,
      timeout),
    // Waits until the game has ended with `status`: the player is told, and the page keeps the
    // status on its frame.
    ended: (status) => until(([wanted, code]) =>
      document.getElementById('frame')?.dataset.exitStatus === code &&
      window.ostavelScreen().history.some((line) => line.includes(wanted)),
    [endLine, String(status)]),
    // Types `keys` and Enter, and waits until `prompt` is asked once more than before.
    async answer(keys, prompt) {
      const before = prompt === undefined ? 0 : await count(prompt);
      await page.keyboard.type(keys);
      await page.keyboard.press('Enter');
      if (prompt !== undefined) {
        await until(([wanted, times]) => window.ostavelScreen().history
          .filter((line) => line.includes(wanted)).length > times, [prompt, before]);
      }
    },
    async ctrlC() {
      await page.keyboard.down('Control');
      await page.keyboard.press('c');
      await page.keyboard.up('Control');
    },
    // What was heard, once the output has been silent for a while after the last sound.
    async heard() {
      await until(() => {
        const heard = window.ostavelHeard;
        const quiet = heard.frame - heard.lastSoundFrame;
        return heard.sampleRate !== null && quiet > heard.sampleRate / 4;
      });
      return takeHeard(page);
    },
  };
}

// From the title to the hub, the first key letting the page make sound; then the recorder is
// listening.
async function toTheHub(player) {
  await player.waitForText(titlePrompt);
  await player.answer('1', 'What is your name? ');
  await player.answer('Tam', hubPrompt);
  await player.until(() => window.ostavelHeard.ready);
}

async function toTheTrim(player) {
  await toTheHub(player);
  await player.answer('2');
  await player.answer('1', trimPrompt);
}

// Trims by `amount` and types Ctrl-C `after` ms once the answer stands: the game ends as an
// interrupted program does, wherever in the trim's sounds the key came.
async function ctrlCAfterTrimming(player, amount, after) {
  await toTheTrim(player);
  await player.page.keyboard.type(amount);
  await player.page.keyboard.press('Enter');
  await player.waitForText(`${trimPrompt}${amount}`);
  await sleep(after);
  await player.ctrlC();
  await player.ended(130);
}

const beep = (...parts) => ({ parts });
const errorBeep = beep([440, 100], [280, 150]);
const weavingBeep = beep([1000, 2000]);

// Each play: the keys of a player, what the game then sounds (each sound's parts, `[hertz, ms]`,
// and the silence the game timed before it), and the status the game ends with.
export const plays = [
  {
    name: 'the error beep, three times, the second after a quiet',
    async keys(player) {
      await toTheHub(player);
      await player.answer('x', hubPrompt);
      await sleep(longQuiet);
      await player.answer('x', hubPrompt);
      await player.answer('+', hubPrompt);
    },
    heard: [errorBeep, errorBeep, errorBeep],
  },
  {
    name: 'a proper trim at the Weaving: a beep, a silent pause, a beep',
    async keys(player) {
      await toTheTrim(player);
      await player.answer('4', weavePrompt);
    },
    heard: [weavingBeep, { after: 2000, ...weavingBeep }],
  },
  {
    name: 'the festival\'s eight notes',
    async keys(player) {
      await toTheHub(player);
      // The Glide Ship, travel, the plaza, the living area, a friend, the festival, the pipe.
      const way = [['3'], ['1'], ['2'], ['3'], ['Ann'], ['2'], ['3', notesPrompt]];
      for (const [keys, prompt] of way) await player.answer(keys, prompt);
      for (let note = 1; note <= 8; ++note) await player.answer(String(note), notesPrompt);
    },
    heard: [264, 294, 328, 352, 392, 438, 494, 528].map((hertz) => beep([hertz, 500])),
  },
];

// Every way out of a game that can cut a sound short, each as a player takes it.
export const endings = [
  {
    name: 'Close straight after the error beep, every key typed ahead',
    async keys(player) {
      // A first game, closed at once: its key lets the page make sound, and the recorder
      // listens from the next game on.
      await player.waitForText(titlePrompt);
      await player.answer('3', 'Linking out...');
      await player.page.keyboard.press('x');
      await player.ended(0);
      // Another game, on a fresh screen.
      await player.page.keyboard.press('x');
      await player.until((wanted) => window.ostavelHeard.ready &&
        document.getElementById('frame').dataset.exitStatus === undefined &&
        window.ostavelScreen().history.some((line) => line.includes(wanted)), titlePrompt);
      // The beep, Close and the key that ends the game, all before the beep has begun.
      await player.page.keyboard.type('x');
      await player.page.keyboard.press('Enter');
      await player.page.keyboard.type('3');
      await player.page.keyboard.press('Enter');
      await player.page.keyboard.press('x');
      await player.ended(0);
    },
    status: 0,
    // The whole beep: the game ends after its last pause, and the end's silence keeps its time.
    sounds: [{ hertz: 280, ms: 250 }],
  },
  {
    name: 'Ctrl-C during a note',
    keys: (player) => ctrlCAfterTrimming(player, '6', 700),
    status: 130,
    // The beep of 3000 ms, cut where the key came.
    sounds: [{ hertz: 1000, cut: true }],
  },
  {
    name: 'Ctrl-C in the silent pause after a note',
    keys: (player) => ctrlCAfterTrimming(player, '4', 2600),
    status: 130,
    sounds: [{ hertz: 1000, ms: 2000 }],
  },
  {
    name: 'Ctrl-C at a question, and the key that ends the game',
    async keys(player) {
      await toTheHub(player);
      await player.ctrlC();
      await player.waitForText('Press any key...');
      await sleep(600);
      await player.page.keyboard.press('k');
      await player.ended(1);
    },
    status: 1,
    // Its tone from "<Ctrl-C>" on, and "Press any key..."'s beep after it with no break.
    sounds: [{ hertz: 1000, ms: 350 }],
  },
];

// The lengths heard in a play beside those it asked for, with the pitches: the rows of
// heardLengths(), each with its error in ms, and `pitches` as heard beside those asked.
export function compareHeard(heard, asked) {
  const sounds = soundsIn(heard);
  const rows = heardLengths(sounds, asked, fade).map((row) => ({
    ...row,
    error: row.heard - row.asked,
  }));
  const pitches = [];
  asked.forEach(({ parts }, s) => parts.forEach(([hertz], p) => {
    pitches.push({ what: `sound ${s + 1} part ${p + 1}`, asked: pitch[hertz],
      heard: sounds[s]?.parts[p]?.hertz });
  }));
  return { sounds, rows, pitches };
}

export { pitch as timerPitch };
