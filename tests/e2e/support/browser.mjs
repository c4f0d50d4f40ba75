// Debian's Chromium, headless, driven by playwright-core; one fresh context per page under test.
//
// The context pins the locale and time zone, so numbers and dates read the same on every
// machine. Everything the page reports as an error (console errors, uncaught exceptions, dialogs
// such as an alert) is collected: a test fails on any of them.
import { chromium } from 'playwright-core';

export const browserPath = process.env.SEEKWELL_CHROMIUM || '/usr/bin/chromium';
export const kLocale = 'en-GB';
export const kTimeZone = 'UTC';
// Waits are for conditions, never for time: generous, so a loaded machine is not a failure.
export const kWaitMs = 60_000;

export function launchBrowser() {
  return chromium.launch({
    executablePath: browserPath,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking'],
  });
}

// A command that fails is answered with its message and status 500, which the browser logs as a
// console error; the page receives it as a rejected promise and handles it, so that line is no
// fault of the page.
function isCommandFailureLine(message) {
  const { pathname } = new URL(message.location().url || 'about:blank');
  return pathname.startsWith('/invoke/') && message.text().endsWith('status of 500 (Internal Server Error)');
}

// Opens `url` in a new context, or in `context` when given (one kept from an earlier page, with
// the local storage of the origins it opened): { context, page, problems }. `problems` lists what
// went wrong on the page, one text each.
export async function openPage(browser, url, context = null) {
  context ??= await browser.newContext({ locale: kLocale, timezoneId: kTimeZone, viewport: { width: 1400, height: 900 } });
  context.setDefaultTimeout(kWaitMs);
  const page = await context.newPage();
  const problems = [];
  page.on('console', (message) => {
    if (message.type() === 'error' && !isCommandFailureLine(message)) problems.push(`console error: ${message.text()}`);
  });
  page.on('pageerror', (error) => problems.push(`page error: ${error.message}`));
  page.on('dialog', (dialog) => {
    problems.push(`dialog (${dialog.type()}): ${dialog.message()}`);
    dialog.dismiss().catch(() => {});
  });
  await page.goto(url);
  return { context, page, problems };
}
