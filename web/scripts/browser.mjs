// What the tests and the benchmark share: the page served from dist/, and Debian's chromium on
// PATH driven by playwright-core. The machine has no network, so chromium is told not to look
// for one.

import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { delimiter, join } from 'node:path';
import { chromium } from 'playwright-core';
import { serve } from './serve.mjs';

export function findChromium() {
  for (const dir of (process.env.PATH ?? '').split(delimiter)) {
    for (const name of ['chromium', 'chromium-browser']) {
      const path = join(dir, name);
      if (dir !== '' && existsSync(path)) return path;
    }
  }
  throw new Error('chromium is not on PATH (Debian: scripts/install-deps in web/)');
}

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
// its open connections with it, as when the network goes.
export async function countingServer() {
  const server = await serve();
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

// The page's server and a browser; close() ends both.
export async function startBrowsing() {
  const server = await serve();
  const browser = await launchChromium();
  return {
    url: `http://127.0.0.1:${server.address().port}/`,
    browser,
    async close() {
      await browser.close();
      await new Promise((resolve) => server.close(resolve));
    },
  };
}

// The terminal's lines as the page shows them: `history` from the first line of the scrollback,
// `screen` the 25 rows in view.
export function readScreen(page) {
  return page.evaluate(() => window.ostavelScreen());
}

export const titlePrompt = 'Select: 1.Start New Game/2.Credits/3.Close  ';

// Waits until a line of the terminal's history holds `text`; resolves to the page's clock then.
export async function waitForText(page, text, timeout = 15000) {
  const found = await page.waitForFunction(
    (wanted) => window.ostavelScreen?.().history.some((line) => line.includes(wanted)) &&
      performance.now(),
    text,
    { timeout, polling: 10 },
  );
  return found.jsonValue();
}

// Types `keys` and then Enter.
export async function answer(page, keys) {
  await page.keyboard.type(keys);
  await page.keyboard.press('Enter');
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
  const came = await page
    .waitForFunction((lines) => {
      const { history } = window.ostavelScreen();
      const start = history.findLastIndex((line) => line.includes(lines[0]));
      return start >= 0 && lines.every((line, i) => history[start + i] === line);
    }, expected, { timeout: 5000, polling: 10 })
    .then(() => true, () => false);
  if (!came) assert.deepEqual(await linesFrom(page, expected[0], expected.length), expected);
}
