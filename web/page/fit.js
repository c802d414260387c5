// The terminal in its frame: it takes the font that the page's layout chose for the frame
// (layout.js, which tells of each choice with a `fit` event), and the page keeps the cursor in
// view whenever the game writes or the view changes: its row above the on-screen keys and a
// keyboard, and its column, with what is typed, in a frame scrolled sideways. The view is the
// visual viewport, which a phone's on-screen keyboard makes shorter.

const columns = 80;
const rows = 25;
// Columns kept in view to the right of the cursor, where the answer goes on.
const aheadOfCursor = 4;

// The font the layout chose, as the terminal's options take it.
export function chosenFont(frame) {
  return {
    fontSize: Number(frame.dataset.fontSize),
    letterSpacing: Number(frame.dataset.letterSpacing),
  };
}

export function fitScreen(terminal, { frame, keys }) {
  const view = window.visualViewport;
  const screen = () => terminal.element.querySelector('.xterm-screen');

  // The height the keys take at the bottom of the view when they stand under the screen (beside
  // it, or hidden, they take none).
  function keysHeight() {
    const box = keys.getBoundingClientRect();
    if (box.height === 0 || box.left >= frame.getBoundingClientRect().right - 1) return 0;
    return box.height;
  }

  function apply() {
    const { fontSize, letterSpacing } = chosenFont(frame);
    if (fontSize !== terminal.options.fontSize) terminal.options.fontSize = fontSize;
    if (letterSpacing !== terminal.options.letterSpacing) {
      terminal.options.letterSpacing = letterSpacing;
    }
    showCursor();
  }

  // Scrolls the page just far enough for the cursor's row, and the frame so that the cursor and
  // the columns after it are in view with as much of the line before it as the frame holds. A
  // player who zoomed in with two fingers is reading something: the view is left where it is.
  function showCursor() {
    const box = screen().getBoundingClientRect();
    const buffer = terminal.buffer.active;
    // The row, unless the terminal shows lines further back, where the player scrolled to.
    const row = buffer.baseY + buffer.cursorY - buffer.viewportY;
    if ((!view || view.scale < 1.01) && row >= 0 && row < rows) {
      const rowHeight = box.height / rows;
      const rowTop = box.top + row * rowHeight;
      const viewTop = view ? view.offsetTop : 0;
      const viewBottom = viewTop + (view ? view.height : window.innerHeight) - keysHeight();
      if (rowTop + rowHeight > viewBottom) window.scrollBy(0, rowTop + rowHeight - viewBottom);
      else if (rowTop < viewTop) window.scrollBy(0, rowTop - viewTop);
    }

    const cellWidth = box.width / columns;
    const screenLeft = box.left - frame.getBoundingClientRect().left + frame.scrollLeft;
    const ahead = Math.min(aheadOfCursor + 1, columns - buffer.cursorX);
    const right = screenLeft + (buffer.cursorX + ahead) * cellWidth;
    frame.scrollLeft = Math.max(0, right - frame.clientWidth);
  }

  frame.addEventListener('fit', apply);
  apply();
  return { showCursor };
}
