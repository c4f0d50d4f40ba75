// The banner for a quick-search key that the program cannot have: the back end's answer at load
// puts it up with the key, the reason and the other ways to the panel; the event of a key had
// later takes it down; "Dismiss" hides it. A run without a display has no hot key and no banner.
// The desktop's answers are stood in for here (the served program has no display); the real
// key held by another X client is the desktop test's. Leaves a screenshot of the banner.
import assert from 'node:assert/strict';

import { openPage } from './support/browser.mjs';
import { until, waitForStartup } from './support/main_page.mjs';
import { screenshot } from './support/search_page.mjs';
import { pageTest } from './support/session.mjs';

const TAKEN = { key: 'Alt+Space', held: false, reason: 'Alt+Space could not be grabbed: another program holds it' };

// Keeps the page's event source reachable, so a test can deliver the back end's events.
function keepEventSource() {
  const RealSource = window.EventSource;
  window.EventSource = class extends RealSource {
    constructor(...args) {
      super(...args);
      window.__events = this;
    }
  };
}

// The main page with `hot_key_status` answered by `status`, in a context of its own.
async function openWithHotKey(session, status) {
  const opened = await openPage(session.page.context().browser(), 'about:blank');
  await opened.page.addInitScript(keepEventSource);
  await opened.page.route((url) => url.pathname === '/invoke/hot_key_status',
    (route) => route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify(status) }));
  await opened.page.goto(session.program.url);
  await opened.page.waitForFunction(() => window.__events !== undefined);
  return opened;
}

const announce = (page, status) => page.evaluate((payload) =>
  window.__events.dispatchEvent(new MessageEvent('hot-key-status', { data: JSON.stringify(payload) })), status);

pageTest('a key held by another program is said in a banner until the key is had', async (session) => {
  await waitForStartup(session);
  assert.equal(await session.page.locator('#hotKeyBanner').isVisible(), false, 'no banner without a display');

  const { page, context, problems } = await openWithHotKey(session, TAKEN);
  try {
    const banner = page.locator('#hotKeyBanner');
    await until(() => banner.isVisible(), (shown) => shown, 'the hot-key banner');
    assert.equal(await page.locator('#hotKeyText').innerText(),
      'Alt+Space does not open quick search — Alt+Space could not be grabbed: another program holds it. ' +
      'Open the panel with a middle click on the tray icon, or with “Quick Search” in its menu.');
    await page.locator('#footVersion').filter({ hasText: /^Seekwell \S+$/ }).waitFor();
    await screenshot(page, 'hot-key-taken-banner.png');

    await announce(page, { key: 'Alt+Space', held: true, reason: null });
    assert.equal(await banner.isVisible(), false, 'a key had takes the banner away');
    await announce(page, TAKEN);
    assert.equal(await banner.isVisible(), true, 'a key lost again brings it back');
    await page.locator('#hotKeyDismiss').click();
    assert.equal(await banner.isVisible(), false, 'Dismiss hides it');
    await announce(page, TAKEN);
    assert.equal(await banner.isVisible(), false, 'and it stays dismissed');
  } finally {
    await context.close();
  }
  assert.deepEqual(problems, []);
});
