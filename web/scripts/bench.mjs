// Figures of the page, printed as `name: value unit` lines: what loading it transfers (all that
// the server sends for a first visit, its service worker's keeping included, and for a reload),
// how soon the title's prompt is on the screen (a first visit, and a reload of a page kept for
// offline), what the page costs while it waits at that prompt (beside an almost empty page), how
// large its text is on upright phones, how much its layout shifts as it loads, and Lighthouse's
// scores for it on a phone and at a desk, in Debian's chromium.
// Run by `npm run bench`, after the build.

import { readdirSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { launch as launchForLighthouse } from 'chrome-launcher';
import lighthouse from 'lighthouse';
import desktopConfig from 'lighthouse/core/config/desktop-config.js';
import {
  chromiumOptions, countingServer, desk, findChromium, launchChromium, shiftsOfLoad, titlePrompt,
  uprightPhone, waitForText,
} from './browser.mjs';
import { distDir } from './build.mjs';

const loads = 5;
const idleSeconds = 10;

function print(name, value, unit) {
  console.log(`${name}: ${value} ${unit}`);
}

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

// A first visit and a reload: what the server sent for each, and every file the page fetched
// with its size as it came (compressed) and as it is.
async function transfer(browser, server) {
  const context = await browser.newContext();
  const page = await context.newPage();
  const files = [];
  page.on('requestfinished', (request) => {
    const path = new URL(request.url()).pathname;
    files.push(request.sizes().then(({ responseBodySize }) => [path, responseBodySize]));
  });
  const before = server.sent();
  await page.goto(server.url);
  await waitForText(page, titlePrompt);
  await page.evaluate(() => navigator.serviceWorker.ready);
  const first = server.sent() - before;
  const fetched = await Promise.all(files);
  await page.reload();
  await waitForText(page, titlePrompt);
  const reload = server.sent() - before - first;
  await context.close();
  return { first, reload, fetched };
}

// From the start of the navigation to the title's prompt on the screen: in a fresh context, so
// that nothing comes from a cache, and then reloaded, from what the service worker kept.
async function timesToTitle(browser, server) {
  const context = await browser.newContext();
  const page = await context.newPage();
  await page.goto(server.url, { waitUntil: 'commit' });
  const first = await waitForText(page, titlePrompt);
  await page.evaluate(() => navigator.serviceWorker.ready);
  await page.reload({ waitUntil: 'commit' });
  const reload = await waitForText(page, titlePrompt);
  await context.close();
  return { first, reload };
}

// What a page costs while it waits: the share of one core its renderer process takes, and the
// share of its main thread that tasks take, over `idleSeconds` (chromium's own counters).
async function idleCost(browser, load) {
  const context = await browser.newContext();
  const page = await context.newPage();
  await load(page);
  const session = await context.newCDPSession(page);
  await session.send('Performance.enable');
  const metrics = async () =>
    Object.fromEntries((await session.send('Performance.getMetrics')).metrics.map((m) => [m.name, m.value]));
  const before = await metrics();
  await new Promise((resolve) => setTimeout(resolve, idleSeconds * 1000));
  const after = await metrics();
  await context.close();
  const share = (name) => ((100 * (after[name] - before[name])) / (after.Timestamp - before.Timestamp)).toFixed(2);
  return { process: share('ProcessTime'), tasks: share('TaskDuration') };
}

// The font of the screen on an upright phone `width` wide, and how many of its columns the frame
// shows at once.
async function uprightText(browser, server, width, height) {
  const context = await browser.newContext({ ...uprightPhone, viewport: { width, height } });
  const page = await context.newPage();
  await page.goto(server.url);
  await waitForText(page, titlePrompt);
  const text = await page.evaluate(() => {
    const screen = document.querySelector('.xterm-screen').getBoundingClientRect();
    return {
      fontSize: parseFloat(getComputedStyle(document.querySelector('.xterm-rows')).fontSize),
      columns: document.getElementById('frame').clientWidth / (screen.width / 80),
    };
  });
  await context.close();
  return text;
}

// Lighthouse's four scores for the served page, in a chromium of its own: on a phone (its own
// emulation of one, on a slow network and processor, simulated) or at a desk; with its layout
// shift and its total blocking time.
async function lighthouseScores(url, config) {
  const chrome = await launchForLighthouse({
    chromePath: findChromium(),
    chromeFlags: ['--headless=new', ...chromiumOptions().args,
      ...(process.getuid() === 0 ? ['--no-sandbox'] : [])],
  });
  try {
    const flags = { port: chrome.port, logLevel: 'error', output: 'json' };
    const { lhr } = await lighthouse(url, flags, config);
    const scores = Object.entries(lhr.categories)
      .map(([name, category]) => [name, Math.round(category.score * 100)]);
    return { scores, layoutShift: lhr.audits['cumulative-layout-shift'].numericValue,
      blocking: lhr.audits['total-blocking-time'].numericValue };
  } finally {
    chrome.kill();
  }
}

const server = await countingServer();
const browser = await launchChromium();
try {
  const { first, reload, fetched } = await transfer(browser, server);
  print('web_page_transfer', first, 'bytes');
  print('web_page_reload_transfer', reload, 'bytes');
  const fileOf = (path) => (path === '/' ? 'index.html' : path.slice(1));
  const sizeOf = (path) => statSync(join(distDir, fileOf(path))).size;
  print('web_page_uncompressed', fetched.reduce((sum, [path]) => sum + sizeOf(path), 0), 'bytes');
  print('web_page_files', fetched.length, 'files');
  const hash = /\.[0-9a-f]{10}(?=\.)/;
  for (const [path, size] of fetched) {
    const name = fileOf(path).replace(hash, '');
    print(`web_file_${name.replace(/[^A-Za-z0-9]+/g, '_')}`, size, 'bytes');
  }
  print('web_dist_files', readdirSync(distDir).filter((name) => !/\.(br|gz)$/.test(name)).length,
    'files');

  const times = [];
  for (let i = 0; i < loads; ++i) times.push(await timesToTitle(browser, server));
  const firsts = times.map((time) => time.first);
  const reloads = times.map((time) => time.reload);
  print('web_title_prompt_time_median', median(firsts).toFixed(0), 'ms');
  print('web_title_prompt_time_max', Math.max(...firsts).toFixed(0), 'ms');
  print('web_title_prompt_reload_time_median', median(reloads).toFixed(0), 'ms');
  print('web_title_prompt_reload_time_max', Math.max(...reloads).toFixed(0), 'ms');

  const idle = await idleCost(browser, async (page) => {
    await page.goto(server.url);
    await waitForText(page, titlePrompt);
  });
  print('web_idle_cpu_at_prompt', idle.process, '%');
  print('web_idle_main_thread_tasks_at_prompt', idle.tasks, '%');
  // The same for a page with one line of text, for comparison: what any page costs.
  const blank = await idleCost(browser, (page) => page.goto('data:text/html,<p>Nothing here.</p>'));
  print('web_idle_cpu_blank_page', blank.process, '%');

  for (const [width, height] of [[360, 640], [390, 844], [430, 932]]) {
    const { fontSize, columns } = await uprightText(browser, server, width, height);
    print(`web_upright_${width}_font`, fontSize, 'px');
    print(`web_upright_${width}_columns_in_view`, columns.toFixed(1), 'columns');
  }
  for (const [name, options] of [['phone', uprightPhone], ['desk', desk]]) {
    const shifts = [];
    for (let i = 0; i < loads; ++i) {
      shifts.push((await shiftsOfLoad(browser, server.url, options)).total);
    }
    print(`web_layout_shift_${name}_max`, Math.max(...shifts).toFixed(4), 'CLS');
  }
  for (const [name, config] of [['mobile', undefined], ['desktop', desktopConfig]]) {
    const { scores, layoutShift, blocking } = await lighthouseScores(server.url, config);
    for (const [category, score] of scores) {
      print(`web_lighthouse_${name}_${category.replace(/-/g, '_')}`, score, 'points');
    }
    print(`web_lighthouse_${name}_layout_shift`, layoutShift.toFixed(4), 'CLS');
    print(`web_lighthouse_${name}_total_blocking_time`, blocking.toFixed(0), 'ms');
  }
} finally {
  await browser.close();
  await server.close();
}
