// Debian's Firefox ESR on PATH, driven by puppeteer-core over WebDriver BiDi, for the tests that
// need a second engine. The machine has no network, so Firefox is told not to look for one.

import { existsSync } from 'node:fs';
import { delimiter, join } from 'node:path';
import puppeteer from 'puppeteer-core';

export function findFirefox() {
  for (const dir of (process.env.PATH ?? '').split(delimiter)) {
    for (const name of ['firefox-esr', 'firefox']) {
      const path = join(dir, name);
      if (dir !== '' && existsSync(path)) return path;
    }
  }
  return null;
}

// Headless Firefox; `env` is its environment (a sound server's, for one). A page that stops
// answering fails its call within half a minute, not the three minutes puppeteer would wait.
export function launchFirefox({ env = process.env } = {}) {
  const executablePath = findFirefox();
  if (executablePath === null) {
    throw new Error('firefox is not on PATH (Debian: scripts/install-deps in web/)');
  }
  return puppeteer.launch({
    browser: 'firefox',
    executablePath,
    headless: true,
    env,
    protocolTimeout: 30000,
    extraPrefsFirefox: {
      'app.update.enabled': false,
      'browser.safebrowsing.malware.enabled': false,
      'browser.safebrowsing.phishing.enabled': false,
      'network.captive-portal-service.enabled': false,
      'network.connectivity-service.enabled': false,
    },
  });
}
