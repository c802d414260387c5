// The page's sound as heard in Firefox, at the output of its audio graph: see
// scripts/heard-suite.mjs. Firefox makes no sound without a sound server (its audio context never
// runs), so the page plays through a PulseAudio of the test's own, into a null sink.

import { findFirefox, launchFirefox } from '../scripts/firefox.mjs';
import { recordOutput } from '../scripts/heard.mjs';
import { heardSuite } from '../scripts/heard-suite.mjs';
import { serve } from '../scripts/serve.mjs';
import { soundServerMissing, startSoundServer } from '../scripts/sound-server.mjs';

function skipped() {
  if (findFirefox() === null) return 'firefox is not on PATH (scripts/install-deps in web/)';
  const missing = soundServerMissing();
  return missing === null ? false : `no sound server for Firefox: ${missing}`;
}

heardSuite({
  name: 'Firefox',
  skip: skipped(),
  async start() {
    const server = await serve();
    const url = `http://127.0.0.1:${server.address().port}/`;
    const sound = await startSoundServer();
    const browser = await launchFirefox({ env: sound.env });
    return {
      async open() {
        const page = await browser.newPage();
        await page.evaluateOnNewDocument(recordOutput);
        await page.goto(url);
        return page;
      },
      async close() {
        await browser.close();
        await sound.close();
        await new Promise((resolve) => server.close(resolve));
      },
    };
  },
});
