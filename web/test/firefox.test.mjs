// The page's main ways through in a second engine, Firefox (Gecko): the title, the error marker,
// a trip with its pauses, Ctrl-C, the end and a new game, and a screen that fills its frame
// exactly, as the page's layout measured it before the terminal came.

import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import {
  answer, controlCDuringTheTrip, dockPrompt, endLine, exitStatus, expectLines, hubPrompt,
  pressControlC, readScreen, rideTheGlideShip, startBrowsing, title, titlePrompt, waitForText,
  waitInPage,
} from '../scripts/browser.mjs';
import { launchFirefox } from '../scripts/firefox.mjs';

let browsing;
before(async () => {
  browsing = await startBrowsing(launchFirefox);
});
after(() => browsing?.close());

async function openGame() {
  const page = await browsing.browser.newPage();
  const failures = [];
  page.on('pageerror', (error) => failures.push(error));
  await page.setViewport({ width: 1280, height: 800 });
  await page.goto(browsing.url);
  await waitForText(page, titlePrompt);
  return { page, failures };
}

// The screen once the title's prompt stands on its third row, as a game begins.
async function titleShown(page) {
  await waitInPage(page, (prompt) => window.ostavelScreen().screen[2] === prompt, titlePrompt);
  return (await readScreen(page)).screen;
}

describe('one game in Firefox', () => {
  let page;
  let failures;
  before(async () => {
    ({ page, failures } = await openGame());
  });
  after(() => page.close());

  test('the title, on a screen that fills the frame the page made for it', async () => {
    assert.deepEqual((await titleShown(page)).slice(0, 3), ['', title, titlePrompt]);
    const { frame, screen, padding } = await page.evaluate(() => {
      const frameBox = document.getElementById('frame').getBoundingClientRect();
      const style = getComputedStyle(document.getElementById('frame'));
      return {
        frame: frameBox.height,
        screen: document.querySelector('.xterm-screen').getBoundingClientRect().height,
        padding: parseFloat(style.paddingTop) + parseFloat(style.paddingBottom),
      };
    });
    assert.ok(screen > 25 * 9, `the screen is ${screen} px high`);
    assert.ok(Math.abs(frame - padding - screen) < 0.5, `a frame of ${frame} for ${screen}`);
  });

  test('a line that is no number is marked under its character', async () => {
    await answer(page, '1');
    await answer(page, 'Tam');
    await waitForText(page, hubPrompt);
    await answer(page, 'x');
    await expectLines(page, [`${hubPrompt}x`, `${' '.repeat(25)}[Invalid character]──┘`, '',
      hubPrompt]);
  });

  test('a trip by Glide Ship, with its two one-second pauses', async () => {
    await rideTheGlideShip(page);
  });

  test('Ctrl-C ends the game, and a key plays a new one', async () => {
    await pressControlC(page);
    await expectLines(page, [`${dockPrompt}<Ctrl-C>`, '', 'Press any key...']);
    assert.equal(await exitStatus(page), null, 'not ended before the key');
    await page.keyboard.press('x');
    await expectLines(page, ['Press any key...', '', endLine]);
    assert.equal(await exitStatus(page), '1');
    await page.keyboard.press('y');
    const screen = await titleShown(page);
    assert.deepEqual(screen.slice(0, 4), ['', title, titlePrompt, '']);
    assert.equal(await exitStatus(page), null);
    assert.deepEqual(failures, []);
  });
});

test('in Firefox, Ctrl-C during a pause ends the game at once', async () => {
  const { page } = await openGame();
  await controlCDuringTheTrip(page);
  await page.close();
});
