// What a screen reader finds in the page: the game's lines in a log, each once and in order, as
// words (the error marker's box-drawing line left out), the question it waits at, and a Sound
// button that keeps its name; and what axe finds, and the contrast drawn, in every state of the
// page: playing, dimmed, at an end, failing to load, on a phone.

import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { after, before, describe, test } from 'node:test';
import {
  answer, endLine, hubPrompt, pressControlC, readScreen, startBrowsing, title, titlePrompt,
  waitForText,
} from '../scripts/browser.mjs';

const axeSource =
  readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');

// The dock's prompt as the log tells it: its words, without the blanks after them.
const dockWords = '1.Travel to your home Lattice Tree/2.Walk to the Plaza';

let browsing;
before(async () => {
  browsing = await startBrowsing();
});
after(() => browsing?.close());

// The log's lines as the accessibility tree has them: only what a screen reader can reach.
const told = (page) =>
  page.getByRole('log', { name: "The game's lines" }).getByRole('paragraph').allTextContents();

// The screen's lines as they would be said: no box drawing, one blank between words, no blank
// lines.
const said = (lines) => lines
  .map((line) => line.replace(/[\u2500-\u257f]/g, '').replace(/\s+/g, ' ').trim())
  .filter((line) => line !== '');

// Waits for the log to end with `line`.
async function toldLast(page, line) {
  const came = await page.waitForFunction(
    (wanted) => document.querySelector('#lines')?.lastElementChild?.textContent === wanted,
    line, { timeout: 5000, polling: 10 },
  ).then(() => true, () => false);
  if (!came) assert.equal((await told(page)).at(-1), line);
}

test('every line the game writes is told once, in order, and the question at hand', async () => {
  const page = await browsing.browser.newPage();
  await page.goto(browsing.url);
  await waitForText(page, titlePrompt);
  // The question is told as the game waits, and is the label of the terminal's input.
  await toldLast(page, titlePrompt.trim());
  assert.deepEqual(await told(page), [title, titlePrompt.trim()]);
  const input = page.getByRole('textbox');
  assert.equal(await input.getAttribute('aria-label'), `Answer: ${titlePrompt.trim()}`);

  await answer(page, 'x');
  await toldLast(page, titlePrompt.trim());
  await answer(page, '1');
  await answer(page, 'Tam');
  await toldLast(page, hubPrompt.trim());
  assert.deepEqual(await told(page), [
    'Ostavel (Role-Playing Game) version 1.0',
    // The answer joins its question's line: told once, as the player gives it.
    'Select: 1.Start New Game/2.Credits/3.Close x',
    '[Invalid character]',
    'Select: 1.Start New Game/2.Credits/3.Close 1',
    'What is your name? Tam',
    'Greetings, Tam',
    "You wake up. It's another day in Ostavel.",
    "The sky is bright, and it's time to work.",
    'You step outside.',
    'Where would you like to go?',
    hubPrompt.trim(),
  ]);
  assert.equal(await input.getAttribute('aria-label'), `Answer: ${hubPrompt.trim()}`);

  // A trip, with its pauses, told as the lines come; more than a screenful in all.
  await answer(page, '3');
  await answer(page, '1');
  // Told during the pause that follows it, not only once a question comes.
  const inShip = 'You are in the Glide Ship. You are travelling high between the lattice trees.';
  await waitForText(page, inShip);
  await toldLast(page, inShip);
  await waitForText(page, 'You arrive at another Lattice Tree');
  for (let i = 0; i < 4; ++i) await answer(page, 'x');
  await page.waitForFunction(() => window.ostavelScreen().history.length > 30);
  await toldLast(page, dockWords);
  assert.deepEqual(await told(page), said((await readScreen(page)).history));

  // Ctrl-C, the end, and a new game on a cleared screen, whose lines follow.
  await page.keyboard.press('Control+C');
  await waitForText(page, 'Press any key...');
  await page.keyboard.press('x');
  await toldLast(page, endLine);
  const firstGame = said((await readScreen(page)).history);
  assert.deepEqual(await told(page), firstGame);
  assert.ok(firstGame.includes(`${dockWords} <Ctrl-C>`));
  await page.keyboard.press('x');
  await toldLast(page, titlePrompt.trim());
  assert.deepEqual(await told(page),
    [...firstGame, 'Ostavel (Role-Playing Game) version 1.0', titlePrompt.trim()]);
  await page.close();
});

test('the Sound button keeps its name, and is pressed while the sound is on', async () => {
  const page = await browsing.browser.newPage();
  await page.goto(browsing.url);
  await waitForText(page, titlePrompt);
  const sound = page.getByRole('button', { name: 'Sound', exact: true });
  for (const [pressed, word] of [['true', 'Sound: on'], ['false', 'Sound: off'],
    ['true', 'Sound: on']]) {
    assert.equal(await sound.getAttribute('aria-pressed'), pressed);
    assert.equal(await sound.innerText(), word);
    assert.equal(await page.getByRole('button', { name: 'Sound', exact: true,
      pressed: pressed === 'true' }).count(), 1, `named Sound, pressed ${pressed}`);
    await sound.click();
  }
  await page.close();
});

// The rules axe breaks on the page as it stands, each with the elements that break it.
async function axeViolations(page) {
  await page.evaluate(axeSource);
  const violations = await page.evaluate(() =>
    window.axe.run(document, { resultTypes: ['violations'] }).then((result) => result.violations));
  return violations.map(({ id, nodes }) => `${id}: ${nodes.map((node) => node.target).join(' ')}`);
}

// The contrast of the screen as drawn: its brightest pixel, a letter's core, against its
// darkest, the background.
async function drawnContrast(page) {
  const png = await page.locator('.xterm-screen').screenshot({ animations: 'disabled' });
  return page.evaluate(async (base64) => {
    // Decoded here, not fetched: the page's policy lets it fetch nothing but its own files.
    const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
    const image = await createImageBitmap(new Blob([bytes], { type: 'image/png' }));
    const canvas = new OffscreenCanvas(image.width, image.height);
    const context = canvas.getContext('2d');
    context.drawImage(image, 0, 0);
    const { data } = context.getImageData(0, 0, image.width, image.height);
    const linear = (value) => {
      const c = value / 255;
      return c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
    };
    let brightest = 0;
    let darkest = 1;
    for (let i = 0; i < data.length; i += 4) {
      const luminance = 0.2126 * linear(data[i]) + 0.7152 * linear(data[i + 1]) +
        0.0722 * linear(data[i + 2]);
      brightest = Math.max(brightest, luminance);
      darkest = Math.min(darkest, luminance);
    }
    return (brightest + 0.05) / (darkest + 0.05);
  }, png.toString('base64'));
}

const dimmed = (page) => page.evaluate(() =>
  document.getElementById('frame').classList.contains('unfocused'));

describe('every state of the page, as axe and the eye find it', () => {
  test('at a desk: playing, dimmed, marked, ended', async () => {
    const page = await browsing.browser.newPage({ viewport: { width: 1280, height: 800 } });
    await page.goto(browsing.url);
    await waitForText(page, titlePrompt);
    assert.deepEqual(await axeViolations(page), [], 'playing');
    const playing = await drawnContrast(page);
    assert.ok(playing > 12, `the screen's text at ${playing.toFixed(2)}:1`);

    // The keys elsewhere: the screen dims, and says so.
    await page.locator('footer').click();
    await page.waitForFunction(() =>
      document.getElementById('frame').classList.contains('unfocused'));
    await page.waitForTimeout(300); // the dimming's own transition
    assert.equal(await dimmed(page), true);
    assert.deepEqual(await axeViolations(page), [], 'dimmed');
    const dim = await drawnContrast(page);
    assert.ok(dim >= 4.5, `the dimmed screen's text at ${dim.toFixed(2)}:1`);

    await answer(page, 'x');
    // Asked again once the error beep is over (a Ctrl-C during it would end the game at once).
    await page.waitForFunction((prompt) => window.ostavelScreen().history
      .filter((line) => line.startsWith(prompt)).length === 2, titlePrompt);
    assert.deepEqual(await axeViolations(page), [], 'marked');
    await pressControlC(page);
    await waitForText(page, 'Press any key...');
    await page.keyboard.press('x');
    await waitForText(page, endLine);
    assert.deepEqual(await axeViolations(page), [], 'ended');
    await page.close();
  });

  test('a load that fails', async () => {
    const page = await browsing.browser.newPage();
    await page.route('**/*.wasm', (route) => route.abort('internetdisconnected'));
    await page.goto(browsing.url);
    await page.waitForFunction(
      () => !document.getElementById('status').innerText.startsWith('Loading'));
    assert.deepEqual(await axeViolations(page), [], 'failed');
    await page.close();
  });

  for (const [width, height] of [[390, 844], [844, 390]]) {
    test(`on a phone of ${width} by ${height}`, async () => {
      const context = await browsing.browser.newContext({
        viewport: { width, height }, deviceScaleFactor: 3, isMobile: true, hasTouch: true,
      });
      const page = await context.newPage();
      await page.goto(browsing.url);
      await waitForText(page, titlePrompt);
      assert.deepEqual(await axeViolations(page), [], 'playing');
      await page.locator('#sound').tap(); // off, and the keys go with the tap
      await page.locator('footer').tap();
      await page.waitForTimeout(300);
      assert.equal(await dimmed(page), true);
      assert.deepEqual(await axeViolations(page), [], 'dimmed, without sound');
      await context.close();
    });
  }
});
