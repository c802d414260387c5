// What the tests and the benchmark share: the page served from dist/, Debian's chromium on PATH
// driven by playwright-core (firefox.mjs drives Firefox), and what they read and type on a page,
// which works alike on a page of either driver. The machine has no network, so chromium is told
// not to look for one.

import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { delimiter, join } from 'node:path';
import { chromium } from 'playwright-core';
import { serve } from './serve.mjs';

// The first of `names` on PATH.
export function findProgram(names) {
  for (const dir of (process.env.PATH ?? '').split(delimiter)) {
    for (const name of names) {
      const path = join(dir, name);
      if (dir !== '' && existsSync(path)) return path;
    }
  }
  throw new Error(`${names[0]} is not on PATH (Debian: scripts/install-deps in web/)`);
}

export const findChromium = () => findProgram(['chromium', 'chromium-browser']);

// Chromium's sandbox cannot run as root; without the sandbox playwright passes --no-sandbox.
export function chromiumOptions() {
  return {
    executablePath: findChromium(),
    chromiumSandbox: process.getuid() !== 0,
    args: [
      '--disable-gpu',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      '--no-first-run',
    ],
  };
}

export function launchChromium() {
  return chromium.launch(chromiumOptions());
}

// The page's server, counting the bytes it sends (headers included); close() ends it at once,
// its open connections with it, as when the network goes. `files`: a test's own, as serve() takes.
export async function countingServer({ files } = {}) {
  const server = await serve(undefined, 0, { files });
  const sockets = new Set();
  let closed = 0;
  server.on('connection', (socket) => {
    sockets.add(socket);
    socket.on('close', () => {
      closed += socket.bytesWritten;
      sockets.delete(socket);
    });
  });
  return {
    url: `http://127.0.0.1:${server.address().port}/`,
    sent: () => closed + [...sockets].reduce((sum, socket) => sum + socket.bytesWritten, 0),
    close() {
      for (const socket of sockets) socket.destroy();
      return new Promise((resolve) => server.close(resolve));
    },
  };
}

// The page's server and a browser (chromium unless another is launched); close() ends both.
// `files`: a test's own, served beside the page as serve() takes them.
export async function startBrowsing(launch = launchChromium, { files } = {}) {
  const server = await serve(undefined, 0, { files });
  const browser = await launch();
  return {
    url: `http://127.0.0.1:${server.address().port}/`,
    browser,
    async close() {
      await browser.close();
      await new Promise((resolve) => server.close(resolve));
    },
  };
}

// Phones and a desk as the tests and the benchmark emulate them in chromium.
export const uprightPhone = { viewport: { width: 390, height: 844 }, deviceScaleFactor: 3,
  isMobile: true, hasTouch: true };
export const desk = { viewport: { width: 1350, height: 940 } };

// Everything that moved on the screen in a cold load of the page, in a context made with
// `options`, from the navigation to the title's prompt and half a second after, as chromium scores
// each shift of the layout: their sum, which is at least the cumulative layout shift of any window
// of them, and what moved in each.
export async function shiftsOfLoad(browser, url, options) {
  const context = await browser.newContext(options);
  const page = await context.newPage();
  await page.addInitScript(() => {
    window.shifts = [];
    new PerformanceObserver((list) => window.shifts.push(...list.getEntries()))
      .observe({ type: 'layout-shift', buffered: true });
  });
  await page.goto(url);
  await waitForText(page, titlePrompt);
  await page.waitForTimeout(500);
  const shifts = await page.evaluate(() => window.shifts.map((shift) => ({
    value: shift.value,
    moved: shift.sources.map((source) => source.node?.id || source.node?.nodeName),
  })));
  await context.close();
  return { total: shifts.reduce((sum, shift) => sum + shift.value, 0), shifts };
}

// The terminal's lines as the page shows them: `history` from the first line of the scrollback,
// `screen` the 25 rows in view.
export function readScreen(page) {
  return page.evaluate(() => window.ostavelScreen());
}

// The game's own lines that the page's tests find their way by.
export const title = 'Ostavel (Role-Playing Game) version 1.0';
export const titlePrompt = 'Select: 1.Start New Game/2.Credits/3.Close  ';
export const hubPrompt = '1.School/2.To the Weaving/3.To the Glide Ship ';
export const dockPrompt = '1.Travel to your home Lattice Tree/2.Walk to the Plaza  ';
// What the page writes after a game's end, whatever the end.
export const endLine = 'The game has ended. Press a key to play again.';

// Waits until `predicate(argument)`, run in the page, is true, checking every 10 ms; resolves to
// what it returned. (Each driver has a wait of its own, each called its own way.)
export async function waitInPage(page, predicate, argument, timeout = 15000) {
  const deadline = Date.now() + timeout;
  for (;;) {
    const value = await page.evaluate(predicate, argument);
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`Timed out after ${timeout} ms: ${predicate}`);
    await new Promise((resolve) => setTimeout(resolve, 10));
  }
}

// Waits until a line of the terminal's history holds `text`; resolves to the page's clock then.
export function waitForText(page, text, timeout = 15000) {
  return waitInPage(page,
    (wanted) => window.ostavelScreen?.().history.some((line) => line.includes(wanted)) &&
      performance.now(),
    text, timeout);
}

// Types `keys` and then Enter.
export async function answer(page, keys) {
  await page.keyboard.type(keys);
  await page.keyboard.press('Enter');
}

// Ctrl-C, as a player types it.
export async function pressControlC(page) {
  await page.keyboard.down('Control');
  await page.keyboard.press('c');
  await page.keyboard.up('Control');
}

// The exit status of the game that ended, which the page keeps on the frame until the next game
// begins; null while a game plays.
export function exitStatus(page) {
  return page.evaluate(() => document.getElementById('frame').dataset.exitStatus ?? null);
}

// From the hub, the Glide Ship's trip to the dock: each of its two one-second pauses lasts its
// second by the page's clock, from the key that began the trip.
export async function rideTheGlideShip(page) {
  await answer(page, '3');
  await waitForText(page, 'Are you going to 1.Travel/2.Go Back? ');
  const sent = await page.evaluate(() => performance.now());
  await answer(page, '1');
  const inShip = await waitForText(page, 'You are in the Glide Ship.');
  const arrived = await waitForText(page, 'You arrive at another Lattice Tree');
  // Browser timers may fire a little early by the page's clock; never by tens of ms.
  assert.ok(inShip - sent >= 990, `in the ship after ${inShip - sent} ms`);
  assert.ok(arrived - sent >= 1990, `arrived after ${arrived - sent} ms`);
  await waitForText(page, dockPrompt);
}

// From the title, a game into the Glide Ship and Ctrl-C in the trip's first pause: the game ends
// at once, as an interrupted program, and never arrives.
export async function controlCDuringTheTrip(page) {
  await answer(page, '1');
  await answer(page, 'Tam');
  await answer(page, '3');
  await answer(page, '1');
  await waitForText(page, 'You are in the Glide Ship.');
  await pressControlC(page);
  await waitForText(page, endLine);
  assert.equal(await exitStatus(page), '130');
  const { history } = await readScreen(page);
  assert.ok(!history.includes('You arrive at another Lattice Tree'));
}

// The lines of the history from the last one that holds `first`, `count` of them.
async function linesFrom(page, first, count) {
  const { history } = await readScreen(page);
  const start = history.findLastIndex((line) => line.includes(first));
  assert.notEqual(start, -1, `no line holds ${JSON.stringify(first)}`);
  return history.slice(start, start + count);
}

// Waits for the lines to stand in the history one after the other, from the last line that
// holds the first of them; fails with the difference when they do not come.
export async function expectLines(page, expected) {
  const came = await waitInPage(page, (lines) => {
    const { history } = window.ostavelScreen();
    const start = history.findLastIndex((line) => line.includes(lines[0]));
    return start >= 0 && lines.every((line, i) => history[start + i] === line);
  }, expected, 5000).then(() => true, () => false);
  if (!came) assert.deepEqual(await linesFrom(page, expected[0], expected.length), expected);
}
