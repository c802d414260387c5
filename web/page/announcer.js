// The game's lines for screen readers. The terminal's rows are pictures of the screen to them;
// this log holds the game's words instead, one paragraph a line, in the order the game wrote
// them, and a screen reader reads out each one as it comes (a log is a polite live region). A
// line is told once it is finished; the question the game waits at is told as it waits, and the
// answer is added to it once given. The question is also the label of the terminal's input,
// where it can be read again.
//
// The game ends every row itself (it never lets the terminal wrap), so a row is a line.

// The error marker's box-drawing corner and line point at the place; said aloud they are noise.
const boxDrawing = /[\u2500-\u257f]/g;

const spoken = (text) => text.replace(boxDrawing, '').replace(/\s+/g, ' ').trim();

export function createAnnouncer(terminal, log, { keptLines = 500, questionLabel = 'Answer' } = {}) {
  // Markers move with their lines when the scrollback drops its oldest ones.
  let next = null; // the first line not yet told
  let cleared = null; // after a clear: the line above the screen, which the clear keeps
  let question = null; // the line told while the game waited at it, and what was told

  const buffer = () => terminal.buffer.active;
  const cursorLine = () => buffer().baseY + buffer().cursorY;
  const lineAt = (index) => spoken(buffer().getLine(index)?.translateToString(true) ?? '');
  const marker = (line) => terminal.registerMarker(line - cursorLine());

  function say(text) {
    const paragraph = document.createElement('p');
    paragraph.textContent = text;
    log.append(paragraph);
    while (log.childElementCount > keptLines) log.firstElementChild.remove();
    return paragraph;
  }

  // A finished line: told whole, or, when it is the question told before, what was added to it.
  function finish(index) {
    const text = lineAt(index);
    const asked = question;
    if (asked !== null && asked.marker.line === index) {
      question = null;
      asked.marker.dispose();
      if (text.startsWith(asked.told)) {
        const answer = text.slice(asked.told.length).trim();
        if (answer !== '') asked.paragraph.append(' ', answerSpan(answer));
        return;
      }
    }
    if (text !== '') say(text);
  }

  function answerSpan(answer) {
    const span = document.createElement('span');
    span.textContent = answer;
    return span;
  }

  function firstUntold() {
    if (cleared !== null) {
      const { above } = cleared;
      cleared = null;
      if (above === null) return 0;
      // Gone with the oldest lines of the scrollback, it leaves the screen's rows to go by.
      const line = above.isDisposed ? -1 : above.line;
      above.dispose();
      if (line >= 0) return line + 1;
    }
    if (next === null || next.isDisposed) return Math.max(0, cursorLine() - terminal.rows + 1);
    return next.line;
  }

  // Tells what the game has written since the last time: every line it finished, and, when it
  // waits for a key, the line it waits on.
  function update({ waitingForKey }) {
    const cursor = cursorLine();
    const first = firstUntold();
    for (let index = first; index < cursor; ++index) finish(index);
    // Back on a line told already (an erase that went up a row), it is not told again.
    next?.dispose();
    next = marker(Math.max(first, cursor));
    if (!waitingForKey || question?.marker.line === cursor) return;
    const text = lineAt(cursor);
    if (text === '') return;
    question?.marker.dispose();
    question = { marker: marker(cursor), paragraph: say(text), told: text };
    terminal.textarea?.setAttribute('aria-label', `${questionLabel}: ${text}`);
  }

  // A screen cleared whole starts again at its top row; what stood on it was told already. The
  // clear takes the markers of its rows with it, so the line above them marks the place.
  terminal.parser.registerCsiHandler({ final: 'J' }, (params) => {
    if (params[0] !== 2) return false;
    update({ waitingForKey: false });
    question?.marker.dispose();
    question = null;
    next?.dispose();
    next = null;
    const top = buffer().baseY;
    cleared = { above: top > 0 ? marker(top - 1) : null };
    return false;
  });

  return { update };
}
