// The keys of the page as a player at a desktop uses them: copying and pasting as in a terminal,
// Tab to the page's buttons and back, and keys typed while the focus is elsewhere.

import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import {
  answer, endLine, exitStatus, expectLines, hubPrompt, readScreen, startBrowsing, title,
  titlePrompt, waitForText,
} from '../scripts/browser.mjs';

let browsing;
before(async () => {
  browsing = await startBrowsing();
});
after(() => browsing?.close());

async function openGame() {
  const context = await browsing.browser.newContext();
  await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: browsing.url });
  const page = await context.newPage();
  await page.goto(browsing.url);
  await waitForText(page, titlePrompt);
  return { page, close: () => context.close() };
}

const clipboard = (page) => page.evaluate(() => navigator.clipboard.readText());
const focused = (page) =>
  page.evaluate(() => document.activeElement.id || document.activeElement.className);

// Drags the mouse over the screen's row `row` (from 0) from column `from` to column `to`.
async function select(page, row, from, to) {
  const box = await page.locator('.xterm-screen').boundingBox();
  const cell = { width: box.width / 80, height: box.height / 25 };
  const y = box.y + (row + 0.5) * cell.height;
  await page.mouse.move(box.x + (from + 0.2) * cell.width, y);
  await page.mouse.down();
  await page.mouse.move(box.x + (to + 0.8) * cell.width, y, { steps: 4 });
  await page.mouse.up();
}

describe('copy and paste as in a terminal', () => {
  test('with the title selected Ctrl+C copies it, the game goes on; without, it ends', async () => {
    const { page, close } = await openGame();
    for (const copyKey of ['Control+C', 'Control+Shift+C']) {
      await page.evaluate(() => navigator.clipboard.writeText(''));
      await select(page, 1, 0, title.length - 1);
      await page.keyboard.press(copyKey);
      await page.waitForFunction(() => navigator.clipboard.readText().then((text) => text !== ''));
      assert.equal(await clipboard(page), title, copyKey);
    }
    // Nothing selected: the terminals' own copy key does nothing either.
    await page.keyboard.press('Control+Shift+C');
    await page.waitForTimeout(100);
    const { screen } = await readScreen(page);
    assert.deepEqual(screen.slice(0, 4), ['', title, titlePrompt, ''], 'still at the title');

    // The selection went with the copy: Ctrl-C is the game's again.
    await page.keyboard.press('Control+C');
    await expectLines(page, [`${titlePrompt}<Ctrl-C>`, '', 'Press any key...']);
    await page.keyboard.press('x');
    await waitForText(page, endLine);
    assert.equal(await exitStatus(page), '1');
    await close();
  });

  test('a paste of several lines answers as many questions', async () => {
    const { page, close } = await openGame();
    await page.evaluate(() => navigator.clipboard.writeText('1\nTam\n'));
    await page.keyboard.press('Control+V');
    await waitForText(page, '1.School/2.To the Weaving/3.To the Glide Ship ');
    await expectLines(page, [`${titlePrompt}1`, 'What is your name? Tam', 'Greetings, Tam']);
    await close();
  });
});

describe('the keyboard and the focus', () => {
  test('Shift+Tab reaches the sound button, and Tab comes back to the game', async () => {
    const { page, close } = await openGame();
    assert.equal(await focused(page), 'xterm-helper-textarea');
    await page.keyboard.press('Shift+Tab');
    assert.equal(await focused(page), 'sound');
    await page.keyboard.press('Space');
    assert.equal(await page.locator('#sound').getAttribute('aria-pressed'), 'false');
    assert.equal(await focused(page), 'sound', 'a key on the button leaves the focus there');
    await page.keyboard.press('Tab');
    assert.equal(await focused(page), 'xterm-helper-textarea');
    // The game saw none of it.
    await answer(page, '1');
    await expectLines(page, [`${titlePrompt}1`, 'What is your name? ']);
    await close();
  });

  test('a click elsewhere says so on the screen, and the next keys reach the game', async () => {
    const { page, close } = await openGame();
    const hint = page.locator('#focus-hint');
    assert.equal(await hint.isVisible(), false);
    await page.locator('footer').click();
    assert.equal(await hint.isVisible(), true);
    assert.equal(await hint.innerText(), 'Click here or press a key to play');
    // Enter and the Right arrow too: the whole answer goes to the game.
    await page.keyboard.type('1');
    assert.equal(await hint.isVisible(), false);
    await page.keyboard.press('Enter');
    await waitForText(page, 'What is your name? ');
    await page.locator('footer').click();
    await answer(page, 'Tam');
    await waitForText(page, 'Greetings, Tam');
    await page.locator('footer').click();
    await page.keyboard.press('ArrowRight'); // copies back the T of Tam
    await waitForText(page, `${hubPrompt}T`);
    await page.locator('footer').click();
    await page.keyboard.press('Escape'); // clears it, and the hub asks again
    await page.waitForFunction((prompt) =>
      window.ostavelScreen().history.filter((line) => line === prompt).length === 2, hubPrompt);
    const { history } = await readScreen(page);
    const first = history.indexOf(hubPrompt);
    assert.deepEqual(history.slice(first, first + 4),
      [hubPrompt, '', 'Where would you like to go?', hubPrompt]);

    // A click on the screen takes the keys back too.
    await page.locator('footer').click();
    await page.locator('.xterm-screen').click();
    assert.equal(await hint.isVisible(), false);
    assert.equal(await focused(page), 'xterm-helper-textarea');
    await close();
  });
});
