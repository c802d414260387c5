// Lays the page out before it first paints, and again whenever the view changes: which of the
// three layouts it takes, the screen's font, and the frame's size, which is the terminal's size
// at that font. The build puts this script into the page itself, after the elements it sizes, and
// the page is first drawn once it has run, so that the frame has its final size before anything
// is drawn: nothing moves when the game's scripts arrive. The terminal takes the font from the
// frame (fit.js), told by a `fit` event.
//
// The layouts:
// - `desk`: a window (or a tablet): the whole screen, its font as large as the width and the
//   height allow, from 9 to 18 pixels; the letters move a little closer together before the
//   columns go past the frame.
// - `upright`: a phone held upright, where 80 columns cannot be legible: the font is at least 12
//   pixels, as large as 48 columns across allow, and the frame scrolls sideways after the cursor.
// - `sideways`: a phone on its side: the whole screen, as on a desk, with the keys beside it
//   (on the smallest phones the frame scrolls sideways after the cursor there too).
// A phone's layout follows how it is held (the screen's orientation, once the view has turned
// with it), never the view's height, which its on-screen keyboard cuts: and while the keyboard
// is up the font stays as it was, since the page scrolls to keep the question's row in view.

(() => {
  const columns = 80;
  const rows = 25;
  const desk = { smallest: 9, largest: 18 };
  const upright = { smallest: 12, largest: 18, columnsInView: 48 };
  const closestSpacing = 1 / 5; // of a letter's width
  // A keyboard takes far more of the view's height than any browser bar does.
  const keyboardCut = 0.75;

  const root = document.documentElement;
  const frame = document.getElementById('frame');
  const keys = document.getElementById('keys');
  const turnHint = document.getElementById('turn-hint');
  const view = window.visualViewport;
  const touch = matchMedia('(pointer: coarse)');

  const style = (element) => getComputedStyle(element);
  const pixels = (element, ...sides) =>
    sides.reduce((sum, side) => sum + parseFloat(style(element)[side]), 0);

  function layoutName() {
    const { width, height } = window.screen;
    if (!touch.matches || Math.min(width, height) > 600) return 'desk';
    return held() === 'landscape' && viewTurned() ? 'sideways' : 'upright';
  }

  // Whether the view is wider than high, as a phone's view is on its side. A browser tells of a
  // turn before it turns the view (Chrome dispatches orientationchange with the upright view's
  // size): laid out sideways in that narrow view, the page would be twice as wide as the view,
  // and the browser, which keeps the zoom relative to the smallest one as it turns, would then
  // show the turned page zoomed in twice. So the layout waits for the view's own resize. (An
  // emulated phone may also have a screen that says landscape under an upright view.)
  function viewTurned() {
    const width = view ? view.width * view.scale : innerWidth;
    const height = view ? view.height * view.scale : innerHeight;
    return width > height;
  }

  // How the phone is held: the screen's orientation where there is one; the old angle of iOS;
  // else the screen's own shape, which no keyboard changes.
  function held() {
    const type = window.screen.orientation?.type;
    if (type) return type.startsWith('landscape') ? 'landscape' : 'portrait';
    if (typeof window.orientation === 'number') {
      return Math.abs(window.orientation) === 90 ? 'landscape' : 'portrait';
    }
    return window.screen.width > window.screen.height ? 'landscape' : 'portrait';
  }

  // A letter's width and height at `size` pixels, measured as the terminal measures them.
  const canvas = document.createElement('canvas').getContext('2d');
  function letterAt(size, family) {
    canvas.font = `${size}px ${family}`;
    const metrics = canvas.measureText('W');
    if ('fontBoundingBoxAscent' in metrics) {
      return { width: metrics.width,
        height: metrics.fontBoundingBoxAscent + metrics.fontBoundingBoxDescent };
    }
    const probe = document.createElement('span');
    Object.assign(probe.style, { fontFamily: family, fontSize: `${size}px`, whiteSpace: 'pre',
      position: 'absolute', visibility: 'hidden' });
    probe.textContent = 'W'.repeat(32);
    document.body.append(probe);
    const measured = { width: probe.offsetWidth / 32, height: probe.offsetHeight };
    probe.remove();
    return measured;
  }

  // The screen's size in pixels at a font, as the terminal rounds its cells to device pixels.
  function screenAt(fontSize, letterSpacing, family) {
    const ratio = window.devicePixelRatio || 1;
    const letter = letterAt(fontSize, family);
    return {
      width: Math.round((columns * (letter.width * ratio + Math.round(letterSpacing))) / ratio),
      height: Math.round((rows * Math.ceil(letter.height * ratio)) / ratio),
      letterWidth: letter.width,
    };
  }

  // The tallest view seen at each width of a phone's, which a turned phone comes back to: a view
  // cut by more than a keyboard's share of it is a keyboard's, and the font stays what the whole
  // view gave.
  const tallest = new Map();
  function viewHeight(layout) {
    const { width, height } = view ? { width: view.width * view.scale,
      height: view.height * view.scale } : { width: innerWidth, height: innerHeight };
    if (layout === 'desk') return height;
    const atWidth = Math.round(width);
    const whole = Math.max(tallest.get(atWidth) ?? 0, height);
    tallest.set(atWidth, whole);
    return height < whole * keyboardCut ? whole : height;
  }

  // The room for the screen: the frame's width (less a scroll bar's room), and the view's height
  // below the frame's top, less the keys when they stand under it.
  function room(layout) {
    const family = style(root).getPropertyValue('--screen-font').trim();
    const barRoom = parseFloat(style(root).getPropertyValue('--bar-room')) || 0;
    const top = frame.getBoundingClientRect().top + window.scrollY;
    const keysUnder = style(keys).display !== 'none' && layout !== 'sideways';
    return {
      family,
      width: frame.clientWidth - pixels(frame, 'paddingLeft', 'paddingRight') - barRoom,
      height: viewHeight(layout) - top - pixels(frame, 'paddingTop', 'paddingBottom') -
        (keysUnder ? keys.getBoundingClientRect().height : 0),
    };
  }

  // The largest font, in quarters of a pixel, whose screen (or `across` columns of it) fits.
  function largestFitting({ family, width, height }, across, smallest, largest) {
    const probe = letterAt(100, family);
    const guess = Math.min(width / ((probe.width / 100) * across),
      height / ((probe.height / 100) * rows));
    let size = Math.max(smallest, Math.min(largest, Math.floor(guess * 4) / 4));
    while (size > smallest) {
      const screen = screenAt(size, 0, family);
      if ((screen.width * across) / columns <= width && screen.height <= height) break;
      size -= 0.25;
    }
    return size;
  }

  function choose(layout, space) {
    if (layout === 'upright') {
      const { smallest, largest, columnsInView } = upright;
      const fontSize = largestFitting(space, columnsInView, smallest, largest);
      return { fontSize, letterSpacing: 0 };
    }
    const fontSize = largestFitting(space, columns, desk.smallest, desk.largest);
    if (layout !== 'desk') return { fontSize, letterSpacing: 0 };
    // Closer letters, in whole device pixels as the terminal spaces them.
    const ratio = window.devicePixelRatio || 1;
    const { letterWidth } = screenAt(fontSize, 0, space.family);
    const closer = Math.floor((space.width / columns - letterWidth) * ratio);
    const closest = -Math.floor(letterWidth * closestSpacing * ratio);
    return { fontSize, letterSpacing: Math.min(0, Math.max(closer, closest)) };
  }

  function fit() {
    const layout = layoutName();
    root.dataset.layout = layout;
    const space = room(layout);
    const { fontSize, letterSpacing } = choose(layout, space);
    const screen = screenAt(fontSize, letterSpacing, space.family);
    frame.style.minHeight = `${screen.height}px`;
    frame.dataset.fontSize = fontSize;
    frame.dataset.letterSpacing = letterSpacing;
    turnHint.hidden = layout !== 'upright' || screen.width <= space.width + 0.5;
    frame.dispatchEvent(new Event('fit'));
  }

  new ResizeObserver(fit).observe(frame);
  view?.addEventListener('resize', fit);
  window.addEventListener('resize', fit);
  window.addEventListener('orientationchange', fit);
  window.screen.orientation?.addEventListener('change', fit);
  touch.addEventListener('change', fit);
  fit();
})();
