// How the page is served and kept: compressed, with validators and long-lived caching for the
// files whose names carry their content's hash, under 250 KB for a whole load; drawn once, with
// nothing moving as the game's scripts arrive; kept by its service worker, so that it reloads and
// plays with no server; installable; and, when it cannot load or is opened as a file, saying
// what to do.

import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, readdirSync, rmSync, statSync } from 'node:fs';
import { createServer, request } from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { after, before, describe, test } from 'node:test';
import { chromium } from 'playwright-core';
import {
  answer, chromiumOptions, countingServer, desk, launchChromium, readScreen, shiftsOfLoad,
  titlePrompt, uprightPhone, waitForText,
} from '../scripts/browser.mjs';
import { distDir, hashedName } from '../scripts/build.mjs';

// One request to the server, the way a browser might make it; resolves to status, headers and
// the body's length.
function get(url, headers = {}, method = 'GET') {
  return new Promise((resolve, reject) => {
    const sent = request(url, { method, headers }, (response) => {
      let length = 0;
      response.on('data', (chunk) => {
        length += chunk.length;
      });
      response.on('end', () => {
        resolve({ status: response.statusCode, headers: response.headers, length });
      });
    });
    sent.on('error', reject);
    sent.end();
  });
}

// A server before the page's own that sends the page itself in two parts, `pause` ms apart, cut
// just before its layout script, and everything else as the page's server sends it.
async function splitPageServer(upstream, pause) {
  const html = readFileSync(join(distDir, 'index.html'), 'utf8');
  const cut = html.lastIndexOf('<script>', html.indexOf('<footer'));
  assert.ok(cut > 0, 'the layout script in the page');
  const server = createServer((incoming, outgoing) => {
    if (incoming.url === '/') {
      outgoing.writeHead(200, { 'content-type': 'text/html; charset=utf-8' });
      outgoing.write(html.slice(0, cut));
      setTimeout(() => outgoing.end(html.slice(cut)), pause);
      return;
    }
    const forwarded = request(new URL(incoming.url, upstream), { headers: incoming.headers },
      (answer) => {
        outgoing.writeHead(answer.statusCode, answer.headers);
        answer.pipe(outgoing);
      });
    forwarded.on('error', () => outgoing.destroy());
    forwarded.end();
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    url: `http://127.0.0.1:${server.address().port}/`,
    close() {
      server.closeAllConnections();
      return new Promise((resolve) => server.close(resolve));
    },
  };
}

const hashedFile = (pattern) => readdirSync(distDir).find((name) => pattern.test(name));

describe('the project\'s server', () => {
  let server;
  before(async () => {
    server = await countingServer();
  });
  after(() => server.close());

  test('sends each file compressed as the browser takes it, or whole', async () => {
    const wasm = hashedFile(/^ostavel\.[0-9a-f]{10}\.wasm$/);
    const cases = [
      { accept: 'gzip, deflate, br', encoding: 'br', suffix: '.br' },
      { accept: 'gzip', encoding: 'gzip', suffix: '.gz' },
      { accept: 'br;q=0, gzip;q=0.5', encoding: 'gzip', suffix: '.gz' },
      { accept: undefined, encoding: undefined, suffix: '' },
      { accept: 'identity', encoding: undefined, suffix: '' },
    ];
    for (const { accept, encoding, suffix } of cases) {
      const headers = accept === undefined ? {} : { 'accept-encoding': accept };
      const response = await get(server.url + wasm, headers);
      assert.equal(response.status, 200, accept);
      assert.equal(response.headers['content-encoding'], encoding, accept);
      assert.equal(response.headers['content-type'], 'application/wasm');
      assert.equal(response.headers.vary, 'Accept-Encoding');
      const { size } = statSync(join(distDir, wasm + suffix));
      assert.equal(response.length, size, `${accept}: the body is ${wasm}${suffix}`);
    }
  });

  test('lets browsers keep the hashed files for good, and ask again for the page', async () => {
    for (const [path, cacheControl] of [
      ['', 'no-cache'],
      ['sw.js', 'no-cache'],
      ['manifest.webmanifest', 'no-cache'],
      [hashedFile(/^page\..*\.js$/), 'public, max-age=31536000, immutable'],
      [hashedFile(/^xterm\..*\.mjs$/), 'public, max-age=31536000, immutable'],
    ]) {
      const first = await get(server.url + path, { 'accept-encoding': 'br' });
      assert.equal(first.status, 200, path);
      assert.equal(first.headers['cache-control'], cacheControl, path);
      const { etag } = first.headers;
      assert.match(etag, /^"[^"]+"$/, path);
      const modified = first.headers['last-modified'];
      // Asked again with what it has: nothing comes back.
      for (const headers of [{ 'if-none-match': etag }, { 'if-none-match': `"other", W/${etag}` },
        { 'if-modified-since': modified }]) {
        const again = await get(server.url + path, { 'accept-encoding': 'br', ...headers });
        assert.equal(again.status, 304, `${path} ${JSON.stringify(headers)}`);
        assert.equal(again.length, 0);
      }
      // Another encoding is another copy, with its own tag.
      const plain = await get(server.url + path, { 'if-none-match': etag });
      assert.equal(plain.status, 200, `${path} uncompressed`);
      assert.notEqual(plain.headers.etag, etag);
    }
  });

  test('refuses what it does not serve', async () => {
    for (const [path, method, status] of [
      ['missing.js', 'GET', 404],
      ['..%2fpackage.json', 'GET', 404],
      ['%2e%2e/package.json', 'GET', 404],
      ['%', 'GET', 404],
      ['', 'POST', 405],
    ]) {
      const response = await get(server.url + path, {}, method);
      assert.equal(response.status, status, `${method} ${path}`);
    }
    const head = await get(server.url, { 'accept-encoding': 'br' }, 'HEAD');
    assert.equal(head.status, 200);
    assert.equal(head.length, 0);
    assert.ok(Number(head.headers['content-length']) > 0);
  });
});

describe('the page over the network', () => {
  let browser;
  let server;
  before(async () => {
    browser = await launchChromium();
    server = await countingServer();
  });
  after(async () => {
    await browser?.close();
    await server?.close();
  });

  test('a load sends under 250 KB, a reload next to nothing; with no server it plays', async () => {
    const server = await countingServer();
    const context = await browser.newContext();
    const page = await context.newPage();
    await page.goto(server.url);
    await waitForText(page, titlePrompt);
    // Once the service worker is active it has kept the files, taken from the browser's cache.
    await page.evaluate(() => navigator.serviceWorker.ready);
    const loaded = server.sent();
    assert.ok(loaded < 250_000, `a load sent ${loaded} bytes`);

    await page.reload();
    await waitForText(page, titlePrompt);
    const reloaded = server.sent() - loaded;
    assert.ok(reloaded < 5_000, `a reload sent ${reloaded} bytes`);

    await server.close();
    await context.setOffline(true);
    await page.reload();
    await waitForText(page, titlePrompt);
    await answer(page, '1');
    await answer(page, 'Tam');
    await waitForText(page, 'Greetings, Tam');
    const { screen } = await readScreen(page);
    assert.equal(screen[1], 'Ostavel (Role-Playing Game) version 1.0');
    await context.close();
  });

  for (const [what, options] of [['a phone', uprightPhone], ['a desk', desk]]) {
    test(`on ${what}, nothing moves as it loads`, async () => {
      const { total, shifts } = await shiftsOfLoad(browser, server.url, options);
      assert.ok(total < 0.02, `shifted by ${total.toFixed(3)}: ${JSON.stringify(shifts)}`);
    });
  }

  // On a slow network the page may come in parts, and the browser draws what it has: the page
  // sent up to its layout script, and the rest a moment later, is drawn once, when laid out.
  test('on a phone, nothing moves when the page comes in two parts', async () => {
    const split = await splitPageServer(server.url, 500);
    try {
      const { total, shifts } = await shiftsOfLoad(browser, split.url, uprightPhone);
      assert.ok(total < 0.02, `shifted by ${total.toFixed(3)}: ${JSON.stringify(shifts)}`);
    } finally {
      await split.close();
    }
  });

  // What the page says when it cannot load: each time the same advice, whatever failed.
  for (const refused of ['**/*.wasm', '**/page.*.js', '**/xterm.*.mjs']) {
    test(`when ${refused.slice(3)} cannot be had, it says what to try`, async () => {
      const context = await browser.newContext();
      const page = await context.newPage();
      await page.route(refused, (route) => route.abort('internetdisconnected'));
      await page.goto(server.url);
      const status = page.locator('#status');
      await page.waitForFunction(
        () => !document.querySelector('#status').innerText.startsWith('Loading'));
      assert.equal(await status.innerText(), 'The game could not load. Reload the page to try ' +
        'again. Offline? Open the page once while connected: from then on it plays offline too.');
      assert.ok(await status.isVisible());
      await context.close();
    });
  }

  test('opened as a file, it says that it needs a web server, and the command', async () => {
    const page = await browser.newPage();
    await page.goto(pathToFileURL(join(distDir, 'index.html')).href);
    await page.waitForFunction(
      () => !document.querySelector('#status').innerText.startsWith('Loading'));
    const status = page.locator('#status');
    assert.match(await status.innerText(), /needs a web server/);
    assert.equal(await status.locator('code').innerText(), 'npm start');
    await page.close();
  });
});

test('the page installs as an app', async () => {
  // An incognito profile never installs anything: this one is a profile of its own.
  const server = await countingServer();
  const profile = mkdtempSync(join(tmpdir(), 'ostavel-profile-'));
  const context = await chromium.launchPersistentContext(profile, chromiumOptions());
  try {
    const page = context.pages()[0] ?? (await context.newPage());
    await page.goto(server.url);
    await waitForText(page, titlePrompt);
    await page.evaluate(() => navigator.serviceWorker.ready);
    const session = await context.newCDPSession(page);
    const { errors } = await session.send('Page.getAppManifest');
    assert.deepEqual(errors, []);
    const { installabilityErrors } = await session.send('Page.getInstallabilityErrors');
    assert.deepEqual(installabilityErrors, []);
  } finally {
    await context.close();
    await server.close();
    rmSync(profile, { recursive: true, force: true });
  }
});

test('every file but the page, its manifest and its worker has its hash in its name', () => {
  const unhashed = readdirSync(distDir)
    .filter((name) => !/\.(br|gz)$/.test(name) && !hashedName.test(name));
  assert.deepEqual(unhashed.sort(), ['index.html', 'manifest.webmanifest', 'sw.js']);
});
