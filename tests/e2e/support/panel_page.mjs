// The quick-search panel's page in the browser, served by the real program beside the main page.
//
// Without a display the program has no panel window, so the event that the back end sends when
// it has shown the panel is handed to the page's own event source here, the way the bridge
// delivers it. Calls of open_path and reveal_path are answered here (null, as the back end does
// once the desktop took the request) so that no test starts an application; everything else
// reaches the program. The page's calls are recorded with the page's own clock.
import { openPage } from './browser.mjs';

// Runs before the page's scripts: keeps the page's event source reachable, and stamps every
// bridge call and every key with performance.now().
function instrument() {
  window.__calls = [];
  window.__keys = [];
  const RealSource = window.EventSource;
  window.EventSource = class extends RealSource {
    constructor(...args) {
      super(...args);
      window.__events = this;
    }
  };
  const realFetch = window.fetch.bind(window);
  window.fetch = (url, init) => {
    const { pathname } = new URL(url, location.href);
    if (pathname.startsWith('/invoke/')) {
      window.__calls.push({ name: decodeURIComponent(pathname.slice(8)), args: JSON.parse(init?.body || '{}'), at: performance.now() });
    }
    return realFetch(url, init);
  };
  document.addEventListener('keydown', () => window.__keys.push(performance.now()), true);
}

// Opens the panel's page of the session's program in a context of its own: { page, problems, context }.
// With `stoppedClock` the page's clock (timers, Date, performance.now) stands still until the test
// moves it with page.clock.runFor, so a rule about time holds however busy the machine is.
export async function openPanel(session, browser, { stoppedClock = false } = {}) {
  const url = session.program.url.replace('/index.html', '/spotlight.html');
  const opened = await openPage(browser, 'about:blank');
  await opened.page.setViewportSize({ width: 680, height: 460 });  // the panel window's size
  if (stoppedClock) {
    await opened.page.clock.install();
    await opened.page.clock.pauseAt(Date.now() + 1000);
  }
  await opened.page.addInitScript(instrument);
  for (const command of ['open_path', 'reveal_path']) {
    await opened.page.route((address) => address.pathname === `/invoke/${command}`,
      (route) => route.fulfill({ status: 200, contentType: 'application/json', body: 'null' }));
  }
  await opened.page.goto(url);
  await opened.page.waitForFunction(() => window.__events !== undefined);
  return opened;
}

export const calls = (page, name) => page.evaluate((wanted) => window.__calls.filter((call) => call.name === wanted), name);

// The back end's announcement that it has shown and focused the panel.
export const announceShown = (page) => page.evaluate(() => window.__events.dispatchEvent(new MessageEvent('spotlight-shown', { data: 'null' })));

// The rows drawn: [name, path, size] each, and the index of the selected one.
export const panelRows = (page) => page.locator('#results .row').evaluateAll((rows) => rows.map((row) => [
  row.querySelector('.nm').textContent, row.querySelector('.pt').textContent, row.querySelector('.sz').textContent]));
export const selectedRow = (page) => page.locator('#results .row').evaluateAll((rows) => rows.findIndex((row) => row.classList.contains('sel')));
