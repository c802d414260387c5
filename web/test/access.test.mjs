// What a screen reader finds in the page: the game's lines in a log, each once and in order, as
// words (the error marker's box-drawing line left out), and the question it waits at.

import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import {
  answer, readScreen, startBrowsing, titlePrompt, waitForText,
} from '../scripts/browser.mjs';

const title = 'Ostavel (Role-Playing Game) version 1.0';
const hubPrompt = '1.School/2.To the Weaving/3.To the Glide Ship ';
const dockPrompt = '1.Travel to your home Lattice Tree/2.Walk to the Plaza';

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
  await toldLast(page, dockPrompt);
  assert.deepEqual(await told(page), said((await readScreen(page)).history));

  // Ctrl-C, the end, and a new game on a cleared screen, whose lines follow.
  await page.keyboard.press('Control+C');
  await waitForText(page, 'Press any key...');
  await page.keyboard.press('x');
  await toldLast(page, 'The game has ended (exit status 1). Press a key to play again.');
  const firstGame = said((await readScreen(page)).history);
  assert.deepEqual(await told(page), firstGame);
  assert.ok(firstGame.includes(`${dockPrompt} <Ctrl-C>`));
  await page.keyboard.press('x');
  await toldLast(page, titlePrompt.trim());
  assert.deepEqual(await told(page),
    [...firstGame, 'Ostavel (Role-Playing Game) version 1.0', titlePrompt.trim()]);
  await page.close();
});
