// The page: the terminal (xterm.js), the keys it sends, the speaker, and the game, which
// runs in WebAssembly and waits for keys and timers without holding the page up.

import { Terminal } from './xterm.mjs';
import createOstavel from './ostavel.js';
import { createSpeaker } from './speaker.js';

const columns = 80;
const rows = 25;
const largestFont = 18;
const smallestFont = 4;

const frame = document.getElementById('frame');
const screen = document.getElementById('screen');
const status = document.getElementById('status');
const muteButton = document.getElementById('mute');

const terminal = new Terminal({
  cols: columns,
  rows,
  fontSize: largestFont,
  fontFamily: "'DejaVu Sans Mono', 'Liberation Mono', Menlo, Consolas, monospace",
  cursorBlink: false,
  scrollback: 1000,
  // The game ends its own lines; a line end goes back to column 1 as on a terminal whose
  // output processing is on.
  convertEol: true,
  theme: { background: '#000000', foreground: '#c0c0c0' },
});
terminal.open(screen);

// 80 columns, whatever the width: the font is made as large as the frame allows.
function fitToWidth() {
  const natural = screen.querySelector('.xterm-screen').getBoundingClientRect().width;
  const size = terminal.options.fontSize;
  const room = frame.clientWidth - 8;
  const wanted = Math.floor((size * room) / natural * 4) / 4;
  const fitted = Math.max(smallestFont, Math.min(largestFont, wanted));
  if (Math.abs(fitted - size) >= 0.25) terminal.options.fontSize = fitted;
}
fitToWidth();
new ResizeObserver(fitToWidth).observe(frame);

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
function showSound() {
  muteButton.setAttribute('aria-pressed', String(speaker.muted));
  muteButton.textContent = speaker.muted ? 'Sound: off' : 'Sound: on';
}
showSound();
muteButton.addEventListener('click', () => {
  speaker.muted = !speaker.muted;
  try {
    localStorage.setItem(soundSetting, speaker.muted ? 'off' : 'on');
  } catch {
    // Not kept for the next visit, then.
  }
  showSound();
  terminal.focus();
});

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

// The screen: what the game writes to standard output goes to the terminal as soon as the game
// waits, in one piece.
let output = [];
function writeByte(byte) {
  if (output.length === 0) queueMicrotask(flushOutput);
  output.push(byte & 0xff);
}
function flushOutput() {
  terminal.write(Uint8Array.from(output));
  output = [];
}

const page = {
  waitForInput(timeoutMs, wake) {
    if (keys.length > 0) {
      wake(1);
      return;
    }
    const timer = timeoutMs >= 0 ? setTimeout(() => endWait(0), timeoutMs) : undefined;
    waiting = { wake, timer };
  },
  nextInputLength: () => (keys.length > 0 ? keys[0].length : 0),
  takeInput: () => keys.shift(),
  sound: (hertz) => speaker.sound(hertz),
  silence: () => speaker.silence(),
};

// What the tests and the benchmark read: the terminal's lines, from the top of the scrollback,
// and the rows in view.
window.ostavelScreen = () => {
  const buffer = terminal.buffer.active;
  const history = [];
  for (let i = 0; i < buffer.length; ++i) history.push(buffer.getLine(i).translateToString(true));
  return { history, screen: history.slice(buffer.baseY, buffer.baseY + terminal.rows) };
};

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

createOstavel({ page, stdout: writeByte, stderr: noticeByte })
  .then(() => {
    status.textContent = '';
    keepForOffline();
  })
  .catch((error) => {
    status.textContent = 'The game could not start: ' + error;
  });
terminal.focus();
