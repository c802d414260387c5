// The page's sound as heard in chromium, at the output of its audio graph: see
// scripts/heard-suite.mjs.

import { startBrowsing } from '../scripts/browser.mjs';
import { recordOutput, recorderFiles, recorderPath } from '../scripts/heard.mjs';
import { heardSuite } from '../scripts/heard-suite.mjs';

heardSuite({
  name: 'chromium',
  async start() {
    const browsing = await startBrowsing(undefined, { files: recorderFiles });
    return {
      async open() {
        const page = await browsing.browser.newPage();
        await page.addInitScript(recordOutput, recorderPath);
        await page.goto(browsing.url);
        return page;
      },
      close: () => browsing.close(),
    };
  },
});
