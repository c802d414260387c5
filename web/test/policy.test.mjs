// The page's Content-Security-Policy: it allows the page's own files alone; the project's server
// sends it as a header, the page carries it as a meta tag for hosts that send none, and
// DEPLOY.md asks hosts for the same. In chromium and firefox the page loads and plays under it,
// either way, with no violation of it and no error in the console.

import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { delimiter, join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import puppeteer from 'puppeteer-core';
import { chromiumOptions, titlePrompt } from '../scripts/browser.mjs';
import { distDir, policyOf, webDir } from '../scripts/build.mjs';
import { serve } from '../scripts/serve.mjs';
import { chromium } from 'playwright-core';

const page = readFileSync(join(distDir, 'index.html'), 'utf8');
const policy = policyOf(page);

function directives(text) {
  return new Map(text.split(';').map((part) => part.trim().split(/\s+/))
    .map(([name, ...sources]) => [name, sources]));
}

function onPath(names) {
  for (const dir of (process.env.PATH ?? '').split(delimiter)) {
    for (const name of names) {
      if (dir !== '' && existsSync(join(dir, name))) return join(dir, name);
    }
  }
  return null;
}

test('the policy allows the page\'s own files and nothing else', () => {
  const given = directives(policy);
  assert.deepEqual(given.get('default-src'), ["'self'"]);
  // WebAssembly compiles only with 'wasm-unsafe-eval'; no script is allowed in the page itself.
  assert.deepEqual(given.get('script-src'), ["'self'", "'wasm-unsafe-eval'"]);
  assert.deepEqual(given.get('object-src'), ["'none'"]);
  assert.deepEqual(given.get('base-uri'), ["'none'"]);
  for (const [name, sources] of given) {
    for (const source of sources) {
      assert.match(source, /^'[a-z-]+'$/, `${name} allows ${source}, which is not a keyword`);
    }
  }
});

test('the page has no script of its own inside it', () => {
  assert.doesNotMatch(page, /<script(?![^>]*\ssrc=)[^>]*>/, 'an inline script');
  assert.doesNotMatch(page, /<[^>]+\son[a-z]+=/, 'an inline event handler');
});

test('DEPLOY.md asks hosts for the page\'s own policy and the WebAssembly type', () => {
  const deploy = readFileSync(join(webDir, 'DEPLOY.md'), 'utf8');
  const asked = [...deploy.matchAll(/Content-Security-Policy:? "?([^"|`]+?)"?(?: always;|`)/g)]
    .map((found) => found[1].trim());
  assert.ok(asked.length > 0, 'DEPLOY.md names no policy');
  for (const each of asked) assert.equal(each, policy);
  assert.match(deploy, /application\/wasm/);
});

// A browser the tests drive, with the same few calls whichever library drives it.
const browsers = {
  chromium: {
    path: () => onPath(['chromium', 'chromium-browser']),
    async launch() {
      const browser = await chromium.launch(chromiumOptions());
      return {
        newPage: () => browser.newPage(),
        beforeEachDocument: (tab, script) => tab.addInitScript(script),
        waitFor: (tab, check, arg) => tab.waitForFunction(check, arg, { timeout: 15000 }),
        close: () => browser.close(),
      };
    },
  },
  firefox: {
    path: () => onPath(['firefox-esr', 'firefox']),
    async launch() {
      const browser = await puppeteer.launch({
        browser: 'firefox', executablePath: this.path(), headless: true,
      });
      return {
        newPage: () => browser.newPage(),
        beforeEachDocument: (tab, script) => tab.evaluateOnNewDocument(script),
        waitFor: (tab, check, arg) => tab.waitForFunction(check, { timeout: 15000 }, arg),
        close: () => browser.close(),
      };
    },
  },
};

// Counts the policy's violations from the document's first moment on.
function recordViolations() {
  window.policyViolations = [];
  document.addEventListener('securitypolicyviolation', (event) => {
    window.policyViolations.push(`${event.violatedDirective} ${event.blockedURI}`);
  });
}

const titleShown = ([prompt, times]) => window.ostavelScreen?.().history
  .filter((line) => line.startsWith(prompt.trimEnd())).length >= times;

for (const [name, kind] of Object.entries(browsers)) {
  describe(`in ${name}`, { skip: kind.path() === null && `${name} is not installed` }, () => {
    let browser;
    before(async () => {
      browser = await kind.launch();
    });
    after(() => browser?.close());

    for (const policyHeader of [true, false]) {
      const served = policyHeader ? 'with the policy as a header' : 'by a host that sends none';
      test(`the page plays under its policy, served ${served}`, async () => {
        const server = await serve(distDir, 0, { policyHeader });
        const tab = await browser.newPage();
        const complaints = [];
        tab.on('console', (message) => {
          if (message.type() === 'error' || message.type() === 'warning') {
            complaints.push(message.text());
          }
        });
        tab.on('pageerror', (error) => complaints.push(error.message));
        try {
          await browser.beforeEachDocument(tab, recordViolations);
          await tab.goto(`http://127.0.0.1:${server.address().port}/`);
          await browser.waitFor(tab, titleShown, [titlePrompt, 1]);
          // A menu's unlisted answer, and a line that is no number: the title again, the error
          // marker and its beep.
          for (const keys of ['9', 'x']) {
            await tab.keyboard.type(keys);
            await tab.keyboard.press('Enter');
          }
          await browser.waitFor(tab, titleShown, [titlePrompt, 2]);
          await new Promise((resolve) => setTimeout(resolve, 500));
          assert.deepEqual(await tab.evaluate(() => window.policyViolations), []);
          assert.deepEqual(complaints, []);
        } finally {
          await tab.close();
          await new Promise((resolve) => server.close(resolve));
        }
      });
    }
  });
}
