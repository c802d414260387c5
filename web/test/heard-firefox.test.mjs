// The page's sound as heard in Firefox, at the output of its audio graph: see
// scripts/heard-suite.mjs. Firefox makes no sound without a sound server (its audio context never
// runs), so the page plays through a PulseAudio of the test's own, into a null sink.

import { launchFirefox } from '../scripts/firefox.mjs';
import { recordOutput, recorderFiles, recorderPath } from '../scripts/heard.mjs';
import { heardSuite } from '../scripts/heard-suite.mjs';
import { serve } from '../scripts/serve.mjs';
import { startSoundServer } from '../scripts/sound-server.mjs';

heardSuite({
  name: 'Firefox',
  async start() {
    const server = await serve(undefined, 0, { files: recorderFiles });
    const url = `http://127.0.0.1:${server.address().port}/`;
    const sound = await startSoundServer();
    const browser = await launchFirefox({ env: sound.env });
    return {
      async open() {
        const page = await browser.newPage();
        await page.evaluateOnNewDocument(recordOutput, recorderPath);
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
