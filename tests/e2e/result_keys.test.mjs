// The keys of the result list against the real program: Up, Down, Page Up, Page Down, Home and End
// move the current row through a result longer than the window, and after every press that row is
// drawn, marked and whole in view; Enter opens it. Calls of open_path are answered by the test
// (null, as the back end does once the desktop took the request) so that no application starts.
// Leaves a screenshot of the list with its current row.
import assert from 'node:assert/strict';
import path from 'node:path';

import { until } from './support/main_page.mjs';
import { scanFixture, screenshot, search } from './support/search_page.mjs';
import { pageTest } from './support/session.mjs';

const ROWS = 200;

function listTree() {
  const files = {};
  for (let i = 0; i < ROWS; i += 1) files[`row-${String(i).padStart(3, '0')}.txt`] = String(i);
  return { list: files };
}

// The marked row: its position, its path, and whether it lies whole inside the list's box.
const currentRow = (page) => page.evaluate(() => {
  const list = document.getElementById('results');
  const marked = [...list.querySelectorAll('.hit.cur')];
  if (marked.length !== 1) return { marked: marked.length };
  const box = list.getBoundingClientRect();
  const row = marked[0].getBoundingClientRect();
  const inView = row.top >= box.top + list.clientTop - 0.5 && row.bottom <= box.top + list.clientTop + list.clientHeight + 0.5;
  return { marked: 1, at: Number(marked[0].dataset.row), path: marked[0].dataset.path, inView };
});

const untilCurrent = (page, at, what) =>
  until(() => currentRow(page), (row) => row.marked === 1 && row.at === at && row.inView, `${what}: row ${at} marked and in view`);

pageTest('the list keys move the current row and keep it in view at every press; Enter opens it', async (session) => {
  const root = await scanFixture(session, listTree());
  const { page } = session;
  const opened = [];
  await page.route((address) => address.pathname === '/invoke/open_path', async (route) => {
    opened.push(JSON.parse(route.request().postData()).path);
    await route.fulfill({ status: 200, contentType: 'application/json', body: 'null' });
  });
  assert.match(await search(page, 'row-'), /^200 matches /);
  const viewRows = await page.locator('#results').evaluate((list) => Math.floor(list.clientHeight / 24));
  assert.ok(viewRows > 5 && viewRows < ROWS / 4, `the window shows part of the list (${viewRows} rows)`);
  const step = viewRows - 1;

  await page.locator('#spacer .hit').first().click({ position: { x: 300, y: 12 } });
  await untilCurrent(page, 0, 'a click');
  // Down past the foot of the view: the list follows at every press, not only the first.
  let at = 0;
  for (let press = 0; press < viewRows + 3; press += 1) {
    await page.keyboard.press('ArrowDown');
    at += 1;
    await untilCurrent(page, at, `Down ${press + 1}`);
  }
  const presses = [
    ['PageDown', at + step], ['PageDown', at + 2 * step], ['PageUp', at + step], ['Up', at + step - 1],
    ['End', ROWS - 1], ['ArrowDown', ROWS - 1], ['PageDown', ROWS - 1], ['PageUp', ROWS - 1 - step],
    ['Home', 0], ['ArrowUp', 0], ['PageUp', 0], ['End', ROWS - 1],
  ];
  for (const [key, expected] of presses) {
    await page.keyboard.press(key === 'Up' ? 'ArrowUp' : key);
    await untilCurrent(page, expected, key);
  }
  await screenshot(page, 'result-keys-end.png');

  const last = await currentRow(page);
  assert.equal(path.dirname(last.path), path.join(root, 'list'));
  await page.keyboard.press('Enter');
  await until(() => opened, (paths) => paths.length === 1, 'the row to open');
  assert.deepEqual(opened, [last.path], 'Enter opens the current row');
});

pageTest('a new search starts without a current row, and Down then marks its first row', async (session) => {
  await scanFixture(session, listTree());
  const { page } = session;
  await search(page, 'row-');
  await page.locator('#spacer .hit').nth(3).click({ position: { x: 300, y: 12 } });
  await untilCurrent(page, 3, 'a click');
  await search(page, 'row-1');
  assert.deepEqual(await currentRow(page), { marked: 0 }, 'the new result has no current row');
  await page.locator('#results').focus();
  await page.keyboard.press('ArrowDown');
  await untilCurrent(page, 0, 'Down');
});
