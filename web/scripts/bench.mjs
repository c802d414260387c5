// Figures of the page, printed as `name: value unit` lines: what loading it transfers, how soon
// the title's prompt is on the screen, and what the page costs while it waits at that prompt
// (beside an almost empty page).
// Run by `npm run bench`, after the build.

import { gzipSync } from 'node:zlib';
import { startBrowsing, titlePrompt, waitForText } from './browser.mjs';

const loads = 5;
const idleSeconds = 10;

function print(name, value, unit) {
  console.log(`${name}: ${value} ${unit}`);
}

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

// Every file the page fetches as it loads, with its size as sent (the server does not
// compress) and as gzip would send it.
async function transfer(browsing) {
  const context = await browsing.browser.newContext();
  const page = await context.newPage();
  const bodies = [];
  page.on('response', (response) => bodies.push(response.body().then((body) => [response.url(), body])));
  await page.goto(browsing.url);
  await waitForText(page, titlePrompt);
  const files = await Promise.all(bodies);
  await context.close();
  return files;
}

// From the start of the navigation to the title's prompt on the screen, in a fresh context each
// time so that nothing comes from a cache.
async function timeToTitle(browsing) {
  const context = await browsing.browser.newContext();
  const page = await context.newPage();
  await page.goto(browsing.url, { waitUntil: 'commit' });
  const shown = await waitForText(page, titlePrompt);
  await context.close();
  return shown;
}

// What a page costs while it waits: the share of one core its renderer process takes, and the
// share of its main thread that tasks take, over `idleSeconds` (chromium's own counters).
async function idleCost(browsing, load) {
  const context = await browsing.browser.newContext();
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

const browsing = await startBrowsing();
try {
  const files = await transfer(browsing);
  const sent = files.reduce((sum, [, body]) => sum + body.length, 0);
  const zipped = files.reduce((sum, [, body]) => sum + gzipSync(body, { level: 9 }).length, 0);
  print('web_page_transfer', sent, 'bytes');
  print('web_page_transfer_gzip', zipped, 'bytes');
  print('web_page_files', files.length, 'files');
  for (const [url, body] of files) {
    const name = new URL(url).pathname.slice(1) || 'index.html';
    print(`web_file_${name.replace(/[^A-Za-z0-9]+/g, '_')}`, body.length, 'bytes');
  }

  const times = [];
  for (let i = 0; i < loads; ++i) times.push(await timeToTitle(browsing));
  print('web_title_prompt_time_median', median(times).toFixed(0), 'ms');
  print('web_title_prompt_time_max', Math.max(...times).toFixed(0), 'ms');

  const idle = await idleCost(browsing, async (page) => {
    await page.goto(browsing.url);
    await waitForText(page, titlePrompt);
  });
  print('web_idle_cpu_at_prompt', idle.process, '%');
  print('web_idle_main_thread_tasks_at_prompt', idle.tasks, '%');
  // The same for a page with one line of text, for comparison: what any page costs.
  const blank = await idleCost(browsing, (page) => page.goto('data:text/html,<p>Nothing here.</p>'));
  print('web_idle_cpu_blank_page', blank.process, '%');
} finally {
  await browsing.close();
}
