// The keys of the page beyond the terminal's own: copying and pasting as in a terminal, Tab to
// leave the game for the page's buttons, keys typed anywhere on the page going to the game, and
// the row of keys a touch screen's keyboard lacks.

// What the terminal sends for the keys the game knows, when they are typed outside it.
const bytesOfKey = {
  Enter: '\r',
  Backspace: '\x7f',
  Escape: '\x1b',
  ArrowLeft: '\x1b[D',
  ArrowRight: '\x1b[C',
};

// What the on-screen keys send.
const bytesOfButton = {
  enter: '\r',
  escape: '\x1b',
  interrupt: '\x03',
  'copy-back': '\x1b[C',
  backspace: '\x7f',
};

const isLetter = (event, letter) => event.key.toLowerCase() === letter;

function isCopyKey(event) {
  if (event.altKey) return false;
  const control = event.ctrlKey && !event.metaKey;
  return (control && (isLetter(event, 'c') || event.key === 'Insert')) ||
    (event.metaKey && !event.ctrlKey && isLetter(event, 'c'));
}

function isPasteKey(event) {
  if (event.altKey) return false;
  const control = event.ctrlKey && !event.metaKey;
  return (control && isLetter(event, 'v')) ||
    (event.metaKey && !event.ctrlKey && isLetter(event, 'v')) ||
    (event.shiftKey && !event.ctrlKey && !event.metaKey && event.key === 'Insert');
}

// The bytes a key typed outside the terminal stands for, or null for a key the game has no
// use for.
function bytesOf(event) {
  if (event.altKey || event.metaKey) return null;
  if (event.ctrlKey) return isLetter(event, 'c') && !event.shiftKey ? '\x03' : null;
  if (event.key in bytesOfKey) return bytesOfKey[event.key];
  return event.key.length === 1 ? event.key : null;
}

// Copies the terminal's selection and lets it go, so that the next Ctrl-C reaches the game, as
// in the terminals that copy with it. The browser's own copy, which the terminal fills with its
// selection, comes after the key; the clipboard's API is the way left where it does not.
function copySelection(terminal) {
  const text = terminal.getSelection();
  let copied = false;
  const noteCopy = () => {
    copied = true;
  };
  terminal.element.addEventListener('copy', noteCopy);
  setTimeout(() => {
    terminal.element.removeEventListener('copy', noteCopy);
    terminal.clearSelection();
    if (!copied) navigator.clipboard?.writeText(text).catch(() => {});
  });
}

// The terminal's keys: a copy key with text selected copies it and the game sees nothing
// (Ctrl+Shift+C, the terminals' own copy key, never reaches the game); without a selection
// Ctrl-C is the game's. A paste key lets the browser paste, which the terminal types in as keys.
// Tab and Shift+Tab move the focus on, as everywhere on a page: the game has no use for them.
export function handleTerminalKeys(terminal) {
  terminal.attachCustomKeyEventHandler((event) => {
    if (isCopyKey(event)) {
      if (terminal.hasSelection()) {
        if (event.type === 'keydown') copySelection(terminal);
        return false;
      }
      return !event.shiftKey && !event.metaKey && event.key !== 'Insert';
    }
    if (isPasteKey(event)) return false;
    if (event.key === 'Tab' && !event.ctrlKey && !event.altKey && !event.metaKey) return false;
    return true;
  });
}

// Keys typed while the focus is elsewhere on the page go to the game, and the terminal takes the
// focus back. A button keeps Enter and Space, which press it; Tab moves on; a copy of text
// selected on the page stays a copy.
export function forwardKeysFromPage(terminal) {
  window.addEventListener('keydown', (event) => {
    if (event.defaultPrevented || terminal.textarea?.contains(event.target)) return;
    if (event.key === 'Tab') return;
    const onButton = event.target instanceof HTMLButtonElement;
    if (onButton && (event.key === 'Enter' || event.key === ' ')) return;
    if (isCopyKey(event) && String(window.getSelection()) !== '') return;
    if (['Shift', 'Control', 'Alt', 'Meta', 'AltGraph', 'CapsLock'].includes(event.key)) return;
    // The browser pastes into what has the focus once the key is down.
    terminal.focus();
    if (isPasteKey(event)) return;
    const bytes = bytesOf(event);
    if (bytes === null) return;
    event.preventDefault();
    terminal.input(bytes, true);
  });
}

// The row of on-screen keys. A tap sends its key without taking the focus from the terminal, so
// that a phone's keyboard stays up.
export function handleScreenKeys(terminal, row) {
  row.addEventListener('pointerdown', (event) => {
    if (event.target.closest('button')) event.preventDefault();
  });
  row.addEventListener('click', (event) => {
    const button = event.target.closest('button[data-key]');
    if (button === null) return;
    terminal.input(bytesOfButton[button.dataset.key], true);
  });
}
