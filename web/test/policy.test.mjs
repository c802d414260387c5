// The page's Content-Security-Policy: it allows the page's own files alone, and inside the page
// only the scripts the build put there, by their hashes; the project's server sends it as a
// header, the page carries it as a meta tag for hosts that send none, and a release's DEPLOY.md
// asks hosts for the same. In chromium and in firefox the page loads and plays under it, either
// way, with no violation of it and no error in the console.

import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { answer, launchChromium, titlePrompt, waitInPage } from '../scripts/browser.mjs';
import { distDir, policyOf } from '../scripts/build.mjs';
import { deployNotes } from '../scripts/bundle.mjs';
import { launchFirefox } from '../scripts/firefox.mjs';
import { serve } from '../scripts/serve.mjs';

const page = readFileSync(join(distDir, 'index.html'), 'utf8');
const policy = policyOf(page);

const directives = new Map(policy.split(';').map((part) => part.trim().split(/\s+/))
  .map(([name, ...sources]) => [name, sources]));
const inlineScripts = [...page.matchAll(/<script>([\s\S]*?)<\/script>/g)].map(([, script]) =>
  `'sha256-${createHash('sha256').update(script).digest('base64')}'`);

test('the policy allows the page\'s own files and nothing else', () => {
  assert.deepEqual(directives.get('default-src'), ["'self'"]);
  // WebAssembly compiles only with 'wasm-unsafe-eval'; a script in the page only by its hash.
  assert.deepEqual(directives.get('script-src'),
    ["'self'", "'wasm-unsafe-eval'", ...inlineScripts]);
  assert.deepEqual(directives.get('object-src'), ["'none'"]);
  assert.deepEqual(directives.get('base-uri'), ["'none'"]);
  for (const [name, sources] of directives) {
    for (const source of sources) {
      assert.match(source, /^'[a-z-]+'$|^'sha256-[A-Za-z0-9+/]+=*'$/,
        `${name} allows ${source}, which is no keyword and no hash`);
    }
  }
});

test('the page has no handler written in it', () => {
  assert.doesNotMatch(page, /<[^>]+\son[a-z]+=/);
});

test('DEPLOY.md asks hosts for the page\'s own policy and the WebAssembly type', () => {
  const notes = deployNotes();
  assert.doesNotMatch(notes, /@[A-Z_]+@/, 'a marker is left in DEPLOY.md');
  assert.ok(notes.includes(`\n${policy}\n`), 'DEPLOY.md does not give the policy');
  assert.ok(notes.includes(`set $ostavel_policy "${policy}";`), 'nginx is not given the policy');
  assert.match(notes, /application\/wasm/);
});

// Each driver's way to run a script in every document of a page before the page's own.
const engines = [
  { name: 'chromium', launch: launchChromium, beforeDocuments: (tab, fn) => tab.addInitScript(fn) },
  {
    name: 'firefox', launch: launchFirefox,
    beforeDocuments: (tab, fn) => tab.evaluateOnNewDocument(fn),
  },
];

// Keeps every violation of the policy, from the document's first moment on.
function recordViolations() {
  window.policyViolations = [];
  document.addEventListener('securitypolicyviolation', (event) => {
    window.policyViolations.push(`${event.violatedDirective} ${event.blockedURI}`);
  });
}

// Whether the title's question has been asked `times` times.
const titlesShown = ([prompt, times]) => window.ostavelScreen?.().history
  .filter((line) => line.startsWith(prompt)).length >= times;

for (const engine of engines) {
  describe(`in ${engine.name}`, () => {
    let browser;
    before(async () => {
      browser = await engine.launch();
    });
    after(() => browser?.close());

    for (const policyHeader of [true, false]) {
      const served = policyHeader ? 'with the policy as a header' : 'by a host that sends none';
      test(`the page plays under its policy, served ${served}`, async () => {
        const server = await serve(distDir, 0, { policyHeader });
        const tab = await browser.newPage();
        const complaints = [];
        tab.on('console', (message) => {
          if (['error', 'warn', 'warning'].includes(message.type())) complaints.push(message.text());
        });
        tab.on('pageerror', (error) => complaints.push(error.message));
        try {
          await engine.beforeDocuments(tab, recordViolations);
          await tab.goto(`http://127.0.0.1:${server.address().port}/`);
          await waitInPage(tab, titlesShown, [titlePrompt.trimEnd(), 1]);
          // A menu's unlisted answer, and a line that is no number: the title again, and the
          // error marker with its beep.
          await answer(tab, '9');
          await answer(tab, 'x');
          await waitInPage(tab, titlesShown, [titlePrompt.trimEnd(), 2]);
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
