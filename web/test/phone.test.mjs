// The page on a phone, upright and on its side, and with its on-screen keyboard up, which cuts
// the view to about half its height (as Chrome on Android does for a page that asks for its
// content to be resized): legible text, the layout of the phone as it is held, the question's row
// and what is typed in view, every key in view and large enough for a finger, and the error
// marker under its character however the frame is scrolled.

import assert from 'node:assert/strict';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { mkdirSync } from 'node:fs';
import {
  answer, dockPrompt, hubPrompt, startBrowsing, titlePrompt, waitForText,
} from '../scripts/browser.mjs';
import { webDir } from '../scripts/build.mjs';

const resultsDir = join(webDir, 'test-results');
const fingertip = 44; // pixels, each way
const deviceScale = 3;

let browsing;
before(async () => {
  browsing = await startBrowsing();
  mkdirSync(resultsDir, { recursive: true });
});
after(() => browsing?.close());

async function openOnPhone({ width, height }) {
  const context = await browsing.browser.newContext({
    viewport: { width, height }, deviceScaleFactor: deviceScale, isMobile: true, hasTouch: true,
  });
  const page = await context.newPage();
  await page.goto(browsing.url);
  await waitForText(page, titlePrompt);
  const session = await context.newCDPSession(page);
  // A view of `viewWidth` by `viewHeight` on a screen of `screenWidth` by `screenHeight`, held as
  // the screen's shape says.
  const emulate = async (viewWidth, viewHeight, screenWidth, screenHeight) => {
    await session.send('Emulation.setDeviceMetricsOverride', {
      width: viewWidth, height: viewHeight, deviceScaleFactor: deviceScale, mobile: true,
      screenWidth, screenHeight,
      screenOrientation: screenWidth > screenHeight ? { type: 'landscapePrimary', angle: 90 }
        : { type: 'portraitPrimary', angle: 0 },
    });
    // The view's size as it would be unzoomed, which any zoom the browser keeps leaves alone.
    await page.waitForFunction(([w, h]) => {
      const view = window.visualViewport;
      return Math.abs(view.width * view.scale - w) < 1 &&
        Math.abs(view.height * view.scale - h) < 1;
    }, [viewWidth, viewHeight]);
    // And the page's own answer to it: the view's resize is told in the next frame drawn, the
    // terminal drawn anew in the one after.
    await page.evaluate(() => new Promise((resolve) =>
      requestAnimationFrame(() => requestAnimationFrame(() => requestAnimationFrame(resolve)))));
    await page.waitForTimeout(50);
  };
  // The keyboard comes up: the view gets shorter, the screen and how the phone is held stay.
  const raiseKeyboard = (viewHeight) => emulate(width, viewHeight, width, height);
  // The phone held upright or on its side, its view cut to `viewHeight` by a keyboard or whole.
  // Chromium turns it as it turns a phone: it tells the page of the new orientation, with the
  // view still as it was, and then resizes the view.
  const hold = (uprightNow, viewHeight) => (uprightNow
    ? emulate(width, viewHeight ?? height, width, height)
    : emulate(height, viewHeight ?? width, height, width));
  return { page, raiseKeyboard, hold, close: () => context.close() };
}

// What the player sees, in the page's pixels, against the visual viewport: the screen, the
// visible part of its frame, the cursor's cell, the font, every button, and the terminal's
// scroll bar.
function look(page) {
  return page.evaluate(() => {
    const box = (element) => {
      const { left, top, right, bottom, width, height } = element.getBoundingClientRect();
      return { left, top, right, bottom, width, height };
    };
    const screen = box(document.querySelector('.xterm-screen'));
    const { cursor } = window.ostavelScreen();
    const cell = { width: screen.width / 80, height: screen.height / 25 };
    const view = window.visualViewport;
    const bar = document.querySelector('.xterm-scrollable-element > .scrollbar.vertical');
    const shown = (element) => getComputedStyle(element).display !== 'none' &&
      element.getBoundingClientRect().width > 0;
    return {
      screen,
      frame: box(document.getElementById('frame')),
      cursor: {
        left: screen.left + cursor.column * cell.width,
        top: screen.top + cursor.row * cell.height,
        right: screen.left + (cursor.column + 1) * cell.width,
        bottom: screen.top + (cursor.row + 1) * cell.height,
      },
      view: { left: view.offsetLeft, top: view.offsetTop, right: view.offsetLeft + view.width,
        bottom: view.offsetTop + view.height, width: view.width },
      fontSize: parseFloat(getComputedStyle(document.querySelector('.xterm-rows')).fontSize),
      cellWidth: cell.width,
      keys: [...document.querySelectorAll('#keys button')].map((key) => ({
        name: key.getAttribute('aria-label') ?? key.textContent, ...box(key) })),
      buttons: [...document.querySelectorAll('button')].filter(shown).map((button) => ({
        name: button.getAttribute('aria-label') ?? button.textContent, ...box(button) })),
      bar: bar && shown(bar) ? box(bar) : null,
      focused: document.activeElement.className,
      // How far the browser zoomed the page in, and how wide the page is: wider than the view,
      // it lets the player zoom out, and the browser zooms in as much when the phone is turned.
      scale: view.scale,
      pageWidth: document.documentElement.scrollWidth,
    };
  });
}

// Where each character of the screen's `row` (from 0) is drawn, by the text the terminal puts
// there: one box per column.
function glyphs(page, row) {
  return page.evaluate((wanted) => {
    const line = document.querySelectorAll('.xterm-rows > div')[wanted];
    const boxes = [];
    const walker = document.createTreeWalker(line, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node !== null; node = walker.nextNode()) {
      for (let i = 0; i < node.length; ++i) {
        const range = document.createRange();
        range.setStart(node, i);
        range.setEnd(node, i + 1);
        const { left, right } = range.getBoundingClientRect();
        boxes.push({ text: node.data[i], left, right });
      }
    }
    return boxes;
  }, row);
}

const inside = (inner, outer) =>
  inner.left >= outer.left - 0.5 && inner.right <= outer.right + 0.5 &&
  inner.top >= outer.top - 0.5 && inner.bottom <= outer.bottom + 0.5;
const where = (box) => `${Math.round(box.left)},${Math.round(box.top)} to ` +
  `${Math.round(box.right)},${Math.round(box.bottom)}`;

// The part of the page the player sees the game in: the view, and within it the frame.
const visible = ({ view, frame }) => ({ left: Math.max(view.left, frame.left),
  right: Math.min(view.right, frame.right), top: view.top, bottom: view.bottom });

// The question's row with the cursor in view, above any key that stands under the screen, and
// every key in view.
function assertPlayable(seen, what) {
  assert.ok(inside(seen.cursor, visible(seen)),
    `${what}: the cursor at ${where(seen.cursor)}, in view ${where(visible(seen))}`);
  for (const key of seen.keys) {
    assert.ok(inside(key, seen.view), `${what}: the key ${key.name} at ${where(key)}, ` +
      `the view ${where(seen.view)}`);
    const over = key.left < seen.cursor.right && key.right > seen.cursor.left &&
      key.top < seen.cursor.bottom && key.bottom > seen.cursor.top;
    assert.ok(!over, `${what}: the key ${key.name} over the cursor`);
  }
}

// The layout of the phone as it is held: upright, the screen as wide as the view with the keys
// in a row under it; on its side, the whole screen with the keys beside it.
function assertLayout(seen, upright, what) {
  const [first] = seen.keys;
  if (upright) {
    assert.ok(seen.frame.width >= seen.view.width - 1, `${what}: a frame of ${seen.frame.width}`);
    for (const key of seen.keys) {
      assert.ok(Math.abs(key.top - first.top) < 1 && key.top >= seen.screen.top,
        `${what}: the key ${key.name} at ${where(key)} is not in the row under the screen`);
    }
  } else {
    assert.ok(seen.keys.every((key) => key.left >= seen.screen.right),
      `${what}: keys at ${seen.keys.map(where)}, the screen up to ${seen.screen.right}`);
  }
}

// The wrong character of the last marked answer and the marker's corner, drawn in one column,
// both in view.
async function assertMarkerUnder(page, prompt) {
  const seen = await look(page);
  const { screen, cursor } = await page.evaluate(() => window.ostavelScreen());
  const answerRow =
    screen.findLastIndex((line, row) => line.startsWith(prompt) && row < cursor.row);
  const column = prompt.length;
  const corner = screen[answerRow + 1].indexOf('┘');
  assert.equal(corner, column + screen[answerRow].slice(column).trimEnd().length - 1,
    `the corner under the last character of ${JSON.stringify(screen[answerRow])}`);
  const wrong = (await glyphs(page, answerRow))[corner];
  const mark = (await glyphs(page, answerRow + 1))[corner];
  assert.equal(mark.text, '┘');
  const middle = (box) => (box.left + box.right) / 2;
  assert.ok(Math.abs(middle(wrong) - middle(mark)) < 1,
    `the wrong ${wrong.text} at ${middle(wrong)}, the corner at ${middle(mark)}`);
  const shownPart = visible(seen);
  for (const box of [wrong, mark]) {
    assert.ok(box.left >= shownPart.left - 0.5 && box.right <= shownPart.right + 0.5,
      `${box.text} at ${box.left} to ${box.right}, ` +
      `in view ${shownPart.left} to ${shownPart.right}`);
  }
}

// Waits until the game has marked `count` wrong answers and asks again after the last.
function markers(page, count, prompt) {
  return page.waitForFunction(({ wanted, again }) => {
    const { history, screen, cursor } = window.ostavelScreen();
    const marked = history.filter((line) => line.includes('[Invalid character]')).length;
    return marked === wanted && screen[cursor.row] === again;
  }, { wanted: count, again: prompt }, { polling: 20 });
}

const tapKey = (page, key) => page.locator(`#keys [data-key="${key}"]`).tap();

const phones = [
  { name: 'upright, 390 by 844', width: 390, height: 844, keyboardUp: 422 },
  { name: 'upright, 360 by 640', width: 360, height: 640, keyboardUp: 340 },
  { name: 'upright, 390 by 664', width: 390, height: 664, keyboardUp: 365 },
  { name: 'on its side, 844 by 390', width: 844, height: 390, keyboardUp: 195 },
];

// The phones side by side: their tests mostly wait for the game's pauses.
describe('phones', { concurrency: true }, () => {
  for (const phone of phones) {
    describe(`a phone ${phone.name}`, () => {
      const upright = phone.height > phone.width;

      test('legible, playable with the keyboard up, the marker under its character', async () => {
        const { page, raiseKeyboard, close } = await openOnPhone(phone);
        const first = await look(page);
        if (upright) {
          assert.ok(first.fontSize >= 12, `the font is ${first.fontSize} px`);
        } else {
          assert.ok(inside(first.screen, first.view), `the screen at ${where(first.screen)}`);
        }
        // Letters their own width apart: none squeezed together.
        assert.ok(first.cellWidth >= first.fontSize * 0.6, `cells ${first.cellWidth} wide`);
        assertLayout(first, upright, 'at the title');
        assertPlayable(first, 'at the title');

        await answer(page, '1');
        await answer(page, 'Tam');
        await answer(page, '3');
        await answer(page, '1');
        // The dock's prompt, wider than an upright phone's frame shows.
        await waitForText(page, dockPrompt);
        await page.keyboard.type('x');
        await tapKey(page, 'enter');
        await markers(page, 1, dockPrompt);
        await assertMarkerUnder(page, dockPrompt);
        assertPlayable(await look(page), 'after a wrong answer');
        const picture = `phone-${phone.width}x${phone.height}.png`;
        await page.screenshot({ path: join(resultsDir, picture) });

        await raiseKeyboard(phone.keyboardUp);
        const cut = await look(page);
        assert.equal(cut.fontSize, first.fontSize, 'the font stays as the keyboard comes');
        assertLayout(cut, upright, 'with the keyboard up');
        assertPlayable(cut, 'with the keyboard up');

        await page.keyboard.type('12x');
        assertPlayable(await look(page), 'typing with the keyboard up');
        await tapKey(page, 'enter');
        await markers(page, 2, dockPrompt);
        await assertMarkerUnder(page, dockPrompt);
        assertPlayable(await look(page), 'marked with the keyboard up');
        await close();
      });

      test('on-screen keys a finger can press, which leave the terminal the keys', async () => {
        const { page, close } = await openOnPhone(phone);
        const seen = await look(page);
        assert.equal(seen.buttons.length, 6, `buttons ${seen.buttons.map((b) => b.name)}`);
        for (const button of seen.buttons) {
          assert.ok(button.width >= fingertip && button.height >= fingertip,
            `${button.name} is ${button.width} by ${button.height}`);
        }
        await page.keyboard.type('1');
        await tapKey(page, 'enter');
        await waitForText(page, 'What is your name? ');
        await page.keyboard.type('Tamx');
        await tapKey(page, 'backspace');
        await tapKey(page, 'enter');
        await waitForText(page, 'Greetings, Tam');
        await waitForText(page, hubPrompt);
        await tapKey(page, 'copy-back'); // the T of Tam
        await waitForText(page, `${hubPrompt}T`);
        await tapKey(page, 'escape'); // clears it, and the hub asks again
        // Enough wrong answers to fill the screen and scroll it.
        for (let i = 0; i < 8; ++i) await answer(page, 'x');
        await markers(page, 8, hubPrompt);
        // Just after a new line, when a scroll bar would show.
        const shown = await look(page);
        assert.equal(shown.focused, 'xterm-helper-textarea',
          'the taps left the terminal the focus');
        if (shown.bar !== null) {
          assert.ok(shown.bar.width === 0 || shown.bar.left >= shown.screen.right,
            `a scroll bar from ${shown.bar.left} over the text up to ${shown.screen.right}`);
        }
        await tapKey(page, 'interrupt');
        await waitForText(page, `${hubPrompt}<Ctrl-C>`);
        await close();
      });
    });
  }

  // Lighthouse's phone, as it emulates one: a view of 412 by 823 and touch, the screen's size and
  // orientation left to the browser, which headless says is on its side. A view that stands
  // upright gets the upright layout, within the view, and nothing moves as the page loads.
  test('a phone whose screen says it is on its side while its view stands upright', async () => {
    const context = await browsing.browser.newContext({ viewport: null });
    const page = await context.newPage();
    const session = await context.newCDPSession(page);
    await session.send('Emulation.setDeviceMetricsOverride',
      { width: 412, height: 823, deviceScaleFactor: 1.75, mobile: true });
    await session.send('Emulation.setTouchEmulationEnabled', { enabled: true });
    await page.addInitScript(() => {
      window.shifts = [];
      new PerformanceObserver((list) => window.shifts.push(...list.getEntries()))
        .observe({ type: 'layout-shift', buffered: true });
    });
    await page.goto(browsing.url);
    await waitForText(page, titlePrompt);
    await page.waitForTimeout(500);
    const held = await page.evaluate(() => window.screen.orientation.type);
    const seen = await look(page);
    assertLayout(seen, true, `a view of 412 by 823 on a screen ${held}`);
    assert.ok(seen.pageWidth <= seen.view.width + 0.5,
      `a page ${seen.pageWidth} wide in a view ${seen.view.width} wide`);
    assertPlayable(seen, 'at the title');
    const shifts = await page.evaluate(() => window.shifts.map((shift) => ({ value: shift.value,
      moved: shift.sources.map((source) => source.node?.id || source.node?.nodeName) })));
    const total = shifts.reduce((sum, shift) => sum + shift.value, 0);
    assert.ok(total < 0.001, `shifted by ${total.toFixed(4)}: ${JSON.stringify(shifts)}`);
    await context.close();
  });

  // A phone turned in the middle of a game, with its keyboard down or up: each time the layout
  // of the phone as it is now held, at the browser's own scale, the page no wider than the view,
  // the question's row in view; and the game plays on.
  const turns = [
    { name: 'a phone 390 by 844', phone: phones[0], wholeScreen: true },
    // Too short for the whole screen with the keyboard up: the page scrolls to the question's row.
    { name: 'a phone 390 by 844, its keyboard up', phone: phones[0], wholeScreen: false,
      keyboardUp: { upright: 422, sideways: 195 } },
    // Too narrow on its side for the whole screen at the smallest font: the frame scrolls instead.
    { name: 'the smallest phone, 320 by 568', phone: { width: 320, height: 568 },
      wholeScreen: false },
  ];
  for (const { name, phone, wholeScreen, keyboardUp } of turns) {
    test(`${name}, turned on its side in the middle of a game, back, and on its side again`,
      async () => {
        const { page, hold, close } = await openOnPhone(phone);
        await answer(page, '1');
        await answer(page, 'Tam');
        await waitForText(page, hubPrompt);
        if (keyboardUp) await hold(true, keyboardUp.upright);
        const upright = await look(page);
        const turnsOf = [false, true, false];
        for (const [i, uprightNow] of turnsOf.entries()) {
          await hold(uprightNow, keyboardUp?.[uprightNow ? 'upright' : 'sideways']);
          const seen = await look(page);
          const what = `turned ${uprightNow ? 'upright' : 'on its side'} (turn ${i + 1})`;
          assert.ok(Math.abs(seen.scale - 1) < 0.01, `${what}: zoomed to ${seen.scale}`);
          assert.ok(seen.pageWidth <= seen.view.width + 0.5,
            `${what}: a page ${seen.pageWidth} wide in a view ${seen.view.width} wide`);
          if (uprightNow) {
            assertLayout(seen, true, what);
            assert.equal(seen.fontSize, upright.fontSize, `${what}: the upright font again`);
          } else if (wholeScreen) {
            assertLayout(seen, false, what);
            assert.ok(inside(seen.screen, seen.view),
              `${what}: the screen at ${where(seen.screen)}`);
          } else {
            assert.ok(seen.keys.every((key) => key.left >= seen.frame.right - 0.5),
              `${what}: keys at ${seen.keys.map(where)}, the frame up to ${seen.frame.right}`);
          }
          assertPlayable(seen, what);
        }
        await answer(page, '3');
        await waitForText(page, 'Are you going to 1.Travel/2.Go Back? ');
        assertPlayable(await look(page), 'at the next question');
        await close();
      });
  }
});
