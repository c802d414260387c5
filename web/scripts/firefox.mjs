// Debian's firefox-esr, for the tests that play the page in a second engine: driven by
// puppeteer-core over WebDriver BiDi, with a profile of its own for each launch (puppeteer makes
// one and removes it). The helpers of browser.mjs read and type on its pages as on chromium's.

import puppeteer from 'puppeteer-core';
import { findProgram } from './browser.mjs';

export const findFirefox = () => findProgram(['firefox-esr', 'firefox']);

// No network here: nothing of Firefox's own that would look for one.
const quietPreferences = {
  'app.update.enabled': false,
  'browser.safebrowsing.malware.enabled': false,
  'browser.safebrowsing.phishing.enabled': false,
  'datareporting.policy.dataSubmissionEnabled': false,
  'extensions.update.enabled': false,
  'network.captive-portal-service.enabled': false,
  'network.connectivity-service.enabled': false,
};

export function launchFirefox() {
  return puppeteer.launch({
    browser: 'firefox',
    protocol: 'webDriverBiDi',
    executablePath: findFirefox(),
    headless: true,
    extraPrefsFirefox: quietPreferences,
  });
}
