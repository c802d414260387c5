// The page: the terminal (xterm.js), the keys it sends, the speaker, and the game, which
// runs in WebAssembly and waits for keys and timers without holding the page up.

import { Terminal } from './xterm.mjs';
import createOstavel from './ostavel.js';
import { createSpeaker } from './speaker.js';
import { forwardKeysFromPage, handleScreenKeys, handleTerminalKeys } from './keys.js';
import { createAnnouncer } from './announcer.js';
import { chosenFont, fitScreen } from './fit.js';

const frame = document.getElementById('frame');
const screen = document.getElementById('screen');
const status = document.getElementById('status');
const soundButton = document.getElementById('sound');
const focusHint = document.getElementById('focus-hint');
const screenKeys = document.getElementById('keys');

// The font the page's layout chose, and the family it measured.
const screenFont = getComputedStyle(document.documentElement).getPropertyValue('--screen-font');

// Starting takes a few steps, each in a task of its own after the scripts' own start, so that
// none holds the page up for long (on a slow phone, a tap would wait for a whole start): making
// the terminal, opening it, wiring the page, starting the game, and focusing it.
const nextTask = () => (globalThis.scheduler?.yield
  ? globalThis.scheduler.yield() : new Promise((resolve) => setTimeout(resolve)));

await nextTask();
const terminal = new Terminal({
  cols: 80,
  rows: 25,
  ...chosenFont(frame),
  fontFamily: screenFont.trim(),
  cursorBlink: false,
  scrollback: 1000,
  // The game ends its own lines; a line end goes back to column 1 as on a terminal whose
  // output processing is on.
  convertEol: true,
  theme: { background: '#000000', foreground: '#c0c0c0' },
});
await nextTask();
terminal.open(screen);
terminal.textarea.setAttribute('aria-label', 'Answer');
await nextTask();

const fitter = fitScreen(terminal, { frame, keys: screenKeys });
const announcer = createAnnouncer(terminal, document.getElementById('lines'));

// The sound: on unless the player turned it off, here or in an earlier visit.
const soundSetting = 'ostavel-sound';
function storedSound() {
  try {
    return localStorage.getItem(soundSetting);
  } catch {
    return null; // storage turned off: the sound starts on
  }
}
const speaker = createSpeaker({ muted: storedSound() === 'off' });
// The button is named Sound, and pressed while the sound is on; the word beside its name shows
// the same to the eye.
function showSound() {
  soundButton.setAttribute('aria-pressed', String(!speaker.muted));
  soundButton.lastElementChild.textContent = speaker.muted ? ': off' : ': on';
}
showSound();
soundButton.addEventListener('click', (event) => {
  speaker.muted = !speaker.muted;
  try {
    localStorage.setItem(soundSetting, speaker.muted ? 'off' : 'on');
  } catch {
    // Not kept for the next visit, then.
  }
  showSound();
  // A click gives the keys back to the game; a key pressed on the button leaves the focus there.
  if (event.detail > 0) terminal.focus();
});

// Whether the keys go to the game: the screen dims and says so when they do not.
function showFocus() {
  const focused = document.activeElement === terminal.textarea && document.hasFocus();
  frame.classList.toggle('unfocused', !focused);
  focusHint.hidden = focused;
}
terminal.textarea.addEventListener('focus', showFocus);
terminal.textarea.addEventListener('blur', showFocus);
window.addEventListener('focus', showFocus);
window.addEventListener('blur', showFocus);

handleTerminalKeys(terminal);
forwardKeysFromPage(terminal);
handleScreenKeys(terminal, screenKeys);

// The keys: each key press (or paste) as the bytes the terminal sends for it, oldest first.
const keys = [];
let waiting = null;
const encoder = new TextEncoder();

function endWait(inputCame) {
  if (waiting === null) return;
  const { wake, timer } = waiting;
  waiting = null;
  clearTimeout(timer);
  wake(inputCame);
}

terminal.onData((data) => {
  speaker.unlock();
  keys.push(encoder.encode(data));
  endWait(1);
});

// The screen: what the game writes to standard output goes to the terminal in one piece, as
// soon as the game waits. Once the terminal has it, the screen readers' log is told, and the
// cursor is kept in view.
let output = [];
function writeByte(byte) {
  if (output.length === 0) queueMicrotask(() => flushOutput({ waitingForKey: false }));
  output.push(byte & 0xff);
}
function flushOutput(state) {
  if (output.length === 0 && !state.waitingForKey) return;
  terminal.write(Uint8Array.from(output), () => {
    announcer.update(state);
    fitter.showCursor();
  });
  output = [];
}

const page = {
  waitForInput(timeoutMs, wake) {
    flushOutput({ waitingForKey: timeoutMs < 0 && keys.length === 0 });
    speaker.follow();
    if (keys.length > 0) {
      wake(1);
      return;
    }
    const timer = timeoutMs >= 0 ? setTimeout(() => endWait(0), timeoutMs) : undefined;
    waiting = { wake, timer };
  },
  nextInputLength: () => (keys.length > 0 ? keys[0].length : 0),
  takeInput: () => keys.shift(),
  sound: (hertz, atMs) => speaker.sound(hertz, atMs),
  silence: (atMs) => speaker.silence(atMs),
  // The player reads that the game has ended; the status stays on the frame, for the tests.
  gameEnded(status) {
    frame.dataset.exitStatus = String(status);
  },
  gameBegan() {
    delete frame.dataset.exitStatus;
  },
};

// What the tests and the benchmark read: the terminal's lines, from the top of the scrollback,
// the rows in view, and the cursor's place among them (from 0).
window.ostavelScreen = () => {
  const buffer = terminal.buffer.active;
  const history = [];
  for (let i = 0; i < buffer.length; ++i) history.push(buffer.getLine(i).translateToString(true));
  return {
    history,
    screen: history.slice(buffer.baseY, buffer.baseY + terminal.rows),
    cursor: { row: buffer.baseY + buffer.cursorY - buffer.viewportY, column: buffer.cursorX },
  };
};

// What the heard tests read: how many of the speaker's changes came later than it places them
// ahead, each lengthening the note before it (a page held up by a busy machine).
window.ostavelSpeakerLate = () => speaker.timesLate;

// A notice for the person at the console (none comes in a page, where the input never ends).
let notice = [];
function noticeByte(byte) {
  if (byte !== 10) {
    notice.push(byte & 0xff);
    return;
  }
  console.warn(new TextDecoder().decode(Uint8Array.from(notice)));
  notice = [];
}

// Once the game plays, the service worker keeps the page's files for playing offline; the
// browser has them at hand by then, so that keeping them fetches nothing more.
function keepForOffline() {
  if (!('serviceWorker' in navigator) || !window.isSecureContext) return;
  navigator.serviceWorker.register('sw.js').catch((error) => {
    console.warn('The page cannot be kept for playing offline: ' + error);
  });
}

await nextTask();
createOstavel({ page, stdout: writeByte, stderr: noticeByte })
  .then(() => {
    status.textContent = '';
    keepForOffline();
  })
  .catch((error) => {
    console.error('The game could not start:', error);
    cannotLoad(); // the page's own words, in index.html
  });
await nextTask();
terminal.focus();
showFocus();
