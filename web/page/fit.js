// Fits the 80 by 25 screen into the view: its font as large as both the width and the height
// allow, up to `largest`, and never below `smallest`, the smallest a phone still shows legibly.
// At that size the letters may move closer together, by up to a fifth of their width, to keep
// all 80 columns in the frame; what still does not fit is reached by scrolling, and the page
// keeps the cursor's row (and the frame its column) in view whenever the game writes. The view is
// the visual viewport, which a phone's on-screen keyboard makes shorter.

const columns = 80;
const rows = 25;
const closestSpacing = 1 / 5; // of a letter's width

export function fitScreen(terminal, options) {
  const { frame, below, largest = 18, smallest = 9, onFit = () => {} } = options;
  const view = window.visualViewport;
  const screen = () => terminal.element.querySelector('.xterm-screen');

  const pixels = (element, ...sides) => {
    const style = getComputedStyle(element);
    return sides.reduce((sum, side) => sum + parseFloat(style[side]), 0);
  };
  // What stands under the frame and stays in view with it (a row of keys there; beside it, it
  // takes no height).
  const belowHeight = () => below.reduce((sum, element) => {
    const box = element.getBoundingClientRect();
    return box.top >= frame.getBoundingClientRect().bottom - 1 ? sum + box.height : sum;
  }, 0);
  // The view's height at the page's own scale: zooming in with two fingers changes nothing here.
  const viewHeight = () => (view ? view.height * view.scale : window.innerHeight);

  // The room for the screen: the frame's width (less the terminal's own margins, a scroll bar's
  // room among them), and the view's height below the frame's top.
  function room() {
    const top = frame.getBoundingClientRect().top + window.scrollY;
    const margins =
      terminal.element.getBoundingClientRect().width - screen().getBoundingClientRect().width;
    return {
      width: frame.clientWidth - pixels(frame, 'paddingLeft', 'paddingRight') - margins,
      height: viewHeight() - top - pixels(frame, 'paddingTop', 'paddingBottom') - belowHeight(),
    };
  }

  function fit() {
    const { width, height } = room();
    const box = screen().getBoundingClientRect();
    const size = terminal.options.fontSize;
    const ratio = window.devicePixelRatio || 1;
    // A letter's width and a row's height, per pixel of font size.
    const letter = (box.width / columns - terminal.options.letterSpacing / ratio) / size;
    const row = box.height / rows / size;
    const fitting = Math.min(width / (letter * columns), height / (row * rows));
    const fontSize = Math.max(smallest, Math.min(largest, Math.floor(fitting * 4) / 4));
    // Closer letters, in whole device pixels as the terminal spaces them.
    const letterWidth = letter * fontSize;
    const closer = Math.floor((width / columns - letterWidth) * ratio);
    const closest = -Math.floor(letterWidth * closestSpacing * ratio);
    const letterSpacing = Math.min(0, Math.max(closer, closest));
    if (Math.abs(fontSize - size) >= 0.25 || letterSpacing !== terminal.options.letterSpacing) {
      terminal.options.fontSize = fontSize;
      terminal.options.letterSpacing = letterSpacing;
    }
    const wholeWidth = screen().getBoundingClientRect().width <= width + 0.5;
    onFit({ fontSize, letterSpacing, wholeWidth });
    showCursor();
  }

  // Scrolls the page, and the frame, just far enough for the cursor's row and column. A player
  // who zoomed in with two fingers is reading something: the view is left where it is.
  function showCursor() {
    const box = screen().getBoundingClientRect();
    const buffer = terminal.buffer.active;
    // The row, unless the terminal shows lines further back, where the player scrolled to.
    const row = buffer.baseY + buffer.cursorY - buffer.viewportY;
    if ((!view || view.scale < 1.01) && row >= 0 && row < rows) {
      const rowHeight = box.height / rows;
      const rowTop = box.top + row * rowHeight;
      const viewTop = view ? view.offsetTop : 0;
      const viewBottom = viewTop + viewHeight() - belowHeight();
      if (rowTop + rowHeight > viewBottom) window.scrollBy(0, rowTop + rowHeight - viewBottom);
      else if (rowTop < viewTop) window.scrollBy(0, rowTop - viewTop);
    }

    const cellWidth = box.width / columns;
    const x = buffer.cursorX * cellWidth;
    const margin = 4 * cellWidth;
    if (x + cellWidth > frame.scrollLeft + frame.clientWidth) {
      frame.scrollLeft = x + margin - frame.clientWidth;
    } else if (x < frame.scrollLeft) {
      frame.scrollLeft = Math.max(0, x - margin);
    }
  }

  new ResizeObserver(fit).observe(frame);
  view?.addEventListener('resize', fit);
  window.addEventListener('orientationchange', fit);
  fit();
  return { fit, showCursor };
}
