// What the tests and the benchmark share: the page served from dist/, and Debian's chromium on
// PATH driven by playwright-core. The machine has no network, so chromium is told not to look
// for one.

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
export function launchChromium() {
  return chromium.launch({
    executablePath: findChromium(),
    chromiumSandbox: process.getuid() !== 0,
    args: [
      '--disable-gpu',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      '--no-first-run',
    ],
  });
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
