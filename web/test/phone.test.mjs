// The page on a phone, upright and on its side: the whole screen in view and legible, the
// question's row in view when the on-screen keyboard takes half the height, no scroll bar over
// the text, and the row of keys a phone's keyboard lacks.

import assert from 'node:assert/strict';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { mkdirSync } from 'node:fs';
import { answer, startBrowsing, titlePrompt, waitForText } from '../scripts/browser.mjs';
import { webDir } from '../scripts/build.mjs';

const resultsDir = join(webDir, 'test-results');
const hubPrompt = '1.School/2.To the Weaving/3.To the Glide Ship ';
const smallestLegible = 9; // pixels of font

let browsing;
before(async () => {
  browsing = await startBrowsing();
  mkdirSync(resultsDir, { recursive: true });
});
after(() => browsing?.close());

async function openOnPhone(width, height) {
  const context = await browsing.browser.newContext({
    viewport: { width, height }, deviceScaleFactor: 3, isMobile: true, hasTouch: true,
  });
  const page = await context.newPage();
  await page.goto(browsing.url);
  await waitForText(page, titlePrompt);
  return { page, close: () => context.close() };
}

// Where the screen, its cursor's row and the terminal's scroll bar are, against the visual
// viewport, and the size of the screen's font.
function layout(page) {
  return page.evaluate(() => {
    const box = (element) => {
      const { left, top, right, bottom, width } = element.getBoundingClientRect();
      return { left, top, right, bottom, width };
    };
    const screen = box(document.querySelector('.xterm-screen'));
    const { cursor } = window.ostavelScreen();
    const rowHeight = (screen.bottom - screen.top) / 25;
    const bar = document.querySelector('.xterm-scrollable-element > .scrollbar.vertical');
    const view = window.visualViewport;
    return {
      screen,
      cursorRow: { top: screen.top + cursor.row * rowHeight,
        bottom: screen.top + (cursor.row + 1) * rowHeight },
      view: { left: view.offsetLeft, top: view.offsetTop, right: view.offsetLeft + view.width,
        bottom: view.offsetTop + view.height },
      bar: bar && getComputedStyle(bar).display !== 'none' ? box(bar) : null,
      fontSize: parseFloat(getComputedStyle(document.querySelector('.xterm-rows')).fontSize),
      focused: document.activeElement.className,
    };
  });
}

function assertInView({ screen, cursorRow, view }, what) {
  const inside = (box) => box.top >= view.top - 0.5 && box.bottom <= view.bottom + 0.5;
  const where = (box) => `${box.top} to ${box.bottom}`;
  assert.ok(inside(cursorRow), `${what}: the question's row ${where(cursorRow)}, ${where(view)}`);
  assert.ok(screen.left >= view.left - 0.5 && screen.right <= view.right + 0.5,
    `${what}: columns ${screen.left} to ${screen.right}, view ${view.left} to ${view.right}`);
}

// Waits until the game has marked `count` wrong answers and asks again after the last.
function markers(page, count) {
  return page.waitForFunction((wanted) => {
    const { history, screen, cursor } = window.ostavelScreen();
    const marked = history.filter((line) => line.includes('[Invalid character]')).length;
    return marked === wanted && screen[cursor.row].startsWith('1.School');
  }, count, { polling: 20 });
}

const tapKey = (page, key) => page.locator(`#keys [data-key="${key}"]`).tap();

for (const [width, height] of [[390, 844], [844, 390]]) {
  describe(`a phone of ${width} by ${height}`, () => {
    test('the screen in view, legible, with no bar over it; the on-screen keys', async () => {
      const { page, close } = await openOnPhone(width, height);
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
      await markers(page, 8);

      // Just after a new line, when a scroll bar would show.
      const shown = await layout(page);
      assert.equal(shown.focused, 'xterm-helper-textarea', 'the taps left the terminal the focus');
      assert.ok(shown.fontSize >= smallestLegible, `the font is ${shown.fontSize} px`);
      assertInView(shown, 'the whole screen');
      const { screen, view } = shown;
      assert.ok(screen.top >= view.top && screen.bottom <= view.bottom,
        `rows ${screen.top} to ${screen.bottom} in a view of ${view.top} to ${view.bottom}`);
      if (shown.bar !== null) {
        assert.ok(shown.bar.width === 0 || shown.bar.left >= shown.screen.right,
          `a scroll bar from ${shown.bar.left} over the text up to ${shown.screen.right}`);
      }
      await page.screenshot({ path: join(resultsDir, `phone-${width}x${height}.png`) });

      await tapKey(page, 'interrupt');
      await waitForText(page, `${hubPrompt}<Ctrl-C>`);
      await close();
    });

    test('with the on-screen keyboard up, the question\'s row stays in view', async () => {
      const { page, close } = await openOnPhone(width, height);
      await answer(page, '1');
      await answer(page, 'Tam');
      for (let i = 0; i < 7; ++i) await answer(page, 'x');
      await markers(page, 7);
      // A keyboard takes the lower part of the view (the page asks for its content to be
      // resized, as Chrome on Android does).
      const shorter = Math.round(height * (height > width ? 0.5 : 0.45));
      await page.setViewportSize({ width, height: shorter });
      await page.waitForTimeout(100);
      assertInView(await layout(page), 'with the keyboard up');
      await answer(page, 'x');
      await markers(page, 8);
      const typed = await layout(page);
      assertInView(typed, 'after an answer');
      assert.ok(typed.fontSize >= smallestLegible, `the font is ${typed.fontSize} px`);
      await close();
    });
  });
}
