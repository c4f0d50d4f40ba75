// The update prompt of the main page: the quiet check shortly after load opens the banner for a
// newer version, "Later" keeps it shut until the next scheduled cycle while the settings panel
// keeps the offer, the settings button checks by hand, and a failed install turns every control
// back on. The page's clock is a fake one driven by the test. The program's update client is
// tested against its own loopback feed (tests/features/update); here the test answers check_update
// and install_update at the bridge with what that client answers, so no test reaches a network.
import assert from 'node:assert/strict';

import { until, untilMatch, waitForStartup } from './support/main_page.mjs';
import { recordCalls, screenshot } from './support/search_page.mjs';
import { pageTest } from './support/session.mjs';

const NEWER = { version: '0.9.32', current: '0.9.31', notes: 'Faster search', date: '2026-12-01T10:00:00Z' };
const FIRST_CHECK_LATEST_MS = 68_000;
const CYCLE_LATEST_MS = 23_400_000;

// Answers `command` with `reply()` each time: {body} for a JSON reply, {error} for a failure.
async function answer(page, command, reply) {
  await page.route((address) => address.pathname === `/invoke/${command}`, (route) => {
    const { body, error } = reply();
    return route.fulfill(error === undefined
      ? { status: 200, contentType: 'application/json', body: JSON.stringify(body) }
      : { status: 500, contentType: 'text/plain; charset=utf-8', body: error });
  });
}

// The page reloaded under a fake clock that stands still until the test moves it, with the commands answered as given; `random` fixes the
// page's random source.
async function pageWithFakeClock(session, random) {
  const { page } = session;
  if (random !== undefined) await page.addInitScript((value) => { Math.random = () => value; }, random);
  await page.clock.install();
  await page.clock.pauseAt(Date.now() + 1000);  // time moves only when the test says so
  await page.reload();
  await waitForStartup(session);
  return page;
}

const bannerShown = (page) => page.locator('#updateBanner').isVisible();
const bannerText = (page) => page.locator('#updateBannerText').innerText();

pageTest('a newer version opens the banner after the first quiet check; "Later" waits for the next cycle', async (session) => {
  let offered = NEWER;
  await answer(session.page, 'check_update', () => ({ body: offered }));
  const checks = recordCalls(session.page, 'check_update');
  // With the random source at 0 the first check comes 8 s after load, the first cycle 5.5 h after.
  const page = await pageWithFakeClock(session, 0);
  await page.clock.runFor(7_999);
  assert.equal(checks.length, 0, 'no check before 8 s');
  await page.clock.runFor(1);
  await until(() => bannerShown(page), (shown) => shown, 'the banner');
  assert.equal(checks.length, 1);
  assert.equal(await bannerText(page), 'Seekwell 0.9.32 is available — you have 0.9.31.');
  assert.equal(await page.locator('#updateNow').innerText(), 'Restart & Install');
  assert.equal(await page.locator('#cogBtn').evaluate((cog) => cog.classList.contains('has-update')), true, 'the dot');
  await page.locator('#cogBtn').click();
  assert.equal(await page.locator('#updateMeta').innerText(), 'v0.9.32 available (you have v0.9.31)');
  assert.equal(await page.locator('#updateBtn').innerText(), 'Update to v0.9.32 & restart');
  await page.locator('#spClose').click();
  await screenshot(page, 'update-banner.png');

  await page.locator('#updateLater').click();
  assert.equal(await bannerShown(page), false);
  assert.equal(await page.locator('#cogBtn').evaluate((cog) => cog.classList.contains('has-update')), true, 'the offer stays');

  offered = { ...NEWER, version: '0.9.33' };
  // The next cycle begins: it may ask again, and its offer opens the banner.
  await page.clock.fastForward(19_800_000 - 8_000 - 1);
  assert.equal(checks.length, 1, 'no check before the cycle');
  await page.clock.runFor(1);
  await until(() => bannerShown(page), (shown) => shown, 'the banner of the next cycle');
  assert.equal(await bannerText(page), 'Seekwell 0.9.33 is available — you have 0.9.31.');
  assert.equal(checks.length, 2);
});

pageTest('a check by hand: up to date, a failure shown unchanged, and after an offer the button installs', async (session) => {
  const replies = [{ body: null }, { error: 'could not reach the update server: Timeout was reached' }, { body: NEWER }];
  await answer(session.page, 'check_update', () => replies.shift());
  await answer(session.page, 'install_update', () => ({ error: 'the package signature does not verify' }));
  const installs = recordCalls(session.page, 'install_update');
  const page = await pageWithFakeClock(session);
  await page.locator('#cogBtn').click();
  const meta = () => page.locator('#updateMeta').innerText();

  await page.locator('#updateBtn').click();
  await untilMatch(meta, /^You’re on the latest version\.$/, 'the answer of the first check');
  await page.locator('#updateBtn').click();
  await untilMatch(meta, /^Could not check: could not reach the update server: Timeout was reached$/, 'the failed check');
  await page.locator('#updateBtn').click();
  await untilMatch(meta, /^v0\.9\.32 available/, 'the offer');
  assert.equal(await bannerShown(page), true);

  await page.locator('#updateBtn').click();
  await untilMatch(meta, /^Update failed: the package signature does not verify$/, 'the failed install, where it was asked for');
  assert.equal(installs.length, 1);
  assert.equal(await bannerText(page), 'Seekwell 0.9.32 is available — you have 0.9.31.', 'the banner keeps its text');
});

pageTest('a failed install from the banner reports there and turns every control back on', async (session) => {
  let release;
  const held = new Promise((resolve) => { release = resolve; });
  await answer(session.page, 'check_update', () => ({ body: NEWER }));
  await session.page.route((address) => address.pathname === '/invoke/install_update', async (route) => {
    await held;
    await route.fulfill({ status: 500, contentType: 'text/plain; charset=utf-8', body: 'download failed: HTTP 404' });
  });
  const page = await pageWithFakeClock(session);
  await page.clock.runFor(FIRST_CHECK_LATEST_MS);
  await until(() => bannerShown(page), (shown) => shown, 'the banner');

  await page.locator('#updateNow').click();
  assert.equal(await bannerText(page), 'Downloading Seekwell 0.9.32…');
  const enabled = () => page.evaluate(() => ['updateNow', 'updateLater', 'updateBtn'].map((id) => !document.getElementById(id).disabled));
  assert.deepEqual(await enabled(), [false, false, false], 'nothing can be pressed while installing');
  release();
  await untilMatch(() => bannerText(page), /^Update failed: download failed: HTTP 404$/, 'the failure in the banner');
  assert.deepEqual(await enabled(), [true, true, true]);
});

pageTest('a build without an update server says so in the settings panel and asks nothing', async (session) => {
  const checks = recordCalls(session.page, 'check_update');
  const page = await pageWithFakeClock(session, 0);
  await page.locator('#cogBtn').click();
  await page.locator('#updateBtn').click();
  await untilMatch(() => page.locator('#updateMeta').innerText(), /^Updates are not set up for this build\.$/, 'the note');
  assert.equal(await page.locator('#updateBtn').isDisabled(), true, 'nothing to check');
  await screenshot(page, 'settings-panel.png');
  // Neither the check after load nor the next cycle asks again.
  await page.clock.runFor(FIRST_CHECK_LATEST_MS);
  await page.clock.fastForward(CYCLE_LATEST_MS);
  assert.equal(checks.length, 1);
  assert.equal(await bannerShown(page), false);
});

pageTest('an update offer that opens while the settings panel is open keeps its buttons free', async (session) => {
  await answer(session.page, 'check_update', () => ({ body: NEWER }));
  const page = await pageWithFakeClock(session, 0);
  await page.locator('#cogBtn').click();
  await page.clock.runFor(8_000);
  await until(() => bannerShown(page), (shown) => shown, 'the banner');
  assert.equal(await page.locator('#settingsPanel').evaluate((panel) => panel.classList.contains('open')), true);
  // What lies at the middle of each banner button is that button, not the panel.
  const uncovered = () => page.evaluate(() => ['updateNow', 'updateLater'].map((id) => {
    const box = document.getElementById(id).getBoundingClientRect();
    return document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2)?.id;
  }));
  assert.deepEqual(await uncovered(), ['updateNow', 'updateLater']);
  const panelTop = await page.locator('#settingsPanel').evaluate((panel) => panel.getBoundingClientRect().top);
  const cogBottom = await page.locator('#cogBtn').evaluate((cog) => cog.getBoundingClientRect().bottom);
  assert.ok(panelTop >= cogBottom, `the panel drops from its button: ${panelTop} against ${cogBottom}`);
  await screenshot(page, 'update-banner-over-settings.png');
  await page.locator('#updateLater').click();
  assert.equal(await bannerShown(page), false, '"Later" is pressed, not the panel under it');
});
