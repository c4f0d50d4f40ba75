// The quick-search panel's page against the real program: one search per typing pause with at
// most eight rows, short paths first; arrows that wrap; Enter opens and Ctrl+Enter reveals, then
// the panel hides; each showing starts empty, and only a loss of focus more than 250 ms after the
// showing hides the panel; sizes, names and a long path as the row shows them. The tests of the
// typing pause and of the focus rule move the page's clock themselves, so a busy machine cannot
// stretch the time between two steps. Leaves a screenshot of the panel with results in the
// artifacts folder.
import assert from 'node:assert/strict';
import path from 'node:path';

import { until } from './support/main_page.mjs';
import { announceShown, calls, openPanel, panelRows, selectedRow } from './support/panel_page.mjs';
import { scanFixture, screenshot } from './support/search_page.mjs';
import { pageTest } from './support/session.mjs';

const LONG_FOLDER = 'a-rather-long-folder-name-for-the-path-line';

const TREE = {
  'alpha.txt': '',
  'alpha-big.bin': 'x'.repeat(1536),
  'alpha 15k café.dat': 'y'.repeat(15 * 1024),
  'Ünïcode alpha folder': { 'inner.txt': 'z' },
  [LONG_FOLDER]: { [LONG_FOLDER + '-2']: { [LONG_FOLDER + '-3']: { 'deep-alpha-end.txt': 'w' } } },
};

async function panelWithFixture(session, options) {
  const root = await scanFixture(session, TREE);
  const panel = await openPanel(session, session.page.context().browser(), options);
  return { root, panel };
}

const rowsShown = (page, n) => until(() => panelRows(page), (rows) => rows.length === n, `${n} rows in the panel`);

pageTest('five letters typed 50 ms apart send one quick_search with limit 8, a typing pause after the last', async (session) => {
  const { root, panel } = await panelWithFixture(session, { stoppedClock: true });
  const { page } = panel;
  try {
    await page.locator('#q').focus();
    for (const letter of 'alpha') {
      await page.keyboard.press(letter);
      await page.clock.runFor(50);
    }
    await page.clock.runFor(39);
    assert.deepEqual(await calls(page, 'quick_search'), [], 'nothing sent before a typing pause');
    await page.clock.runFor(1);
    const rows = await rowsShown(page, 5);
    const searches = await calls(page, 'quick_search');
    assert.deepEqual(searches.map((call) => call.args), [{ query: 'alpha', limit: 8 }]);
    const keys = await page.evaluate(() => window.__keys);
    assert.deepEqual(keys.map((at) => at - keys[0]), [0, 50, 100, 150, 200], 'the keys went down 50 ms apart');
    assert.equal(searches[0].at - keys.at(-1), 90, 'sent a typing pause after the last key');

    // Short paths first; a folder's name, sizes in the panel's units, no size for an empty file.
    const expected = [
      ['alpha.txt', path.join(root, 'alpha.txt')],
      ['alpha-big.bin', path.join(root, 'alpha-big.bin')],
      ['Ünïcode alpha folder', path.join(root, 'Ünïcode alpha folder')],
      ['alpha 15k café.dat', path.join(root, 'alpha 15k café.dat')],
    ].sort((a, b) => Buffer.byteLength(a[1]) - Buffer.byteLength(b[1]));
    assert.deepEqual(rows.slice(0, 4).map(([name, line]) => [name, line]), expected);
    const sizes = Object.fromEntries(rows.map(([name, , size]) => [name, size]));
    assert.deepEqual([sizes['alpha.txt'], sizes['alpha-big.bin'], sizes['alpha 15k café.dat']], ['', '1.5 KB', '15 KB']);
    assert.equal(await page.locator('#hint').isVisible(), false, 'no hint while rows show');
    await screenshot(page, 'quick-search-panel-results.png');

    // Blanks only: nothing is sent, the rows go and the hint comes back.
    await page.locator('#q').fill('   ');
    await page.clock.runFor(90);
    await rowsShown(page, 0);
    assert.equal((await calls(page, 'quick_search')).length, searches.length, 'blanks send nothing');
    assert.equal(await page.locator('#hint').isVisible(), true);
  } finally {
    await panel.context.close();
  }
  assert.deepEqual(panel.problems, []);
});

pageTest('arrows wrap; Enter opens and hides, Ctrl+Enter reveals and hides; Enter without rows does nothing', async (session) => {
  const { root, panel } = await panelWithFixture(session);
  const { page } = panel;
  try {
    const q = page.locator('#q');
    await q.press('Enter');
    await q.press('ArrowDown');
    assert.deepEqual(await calls(page, 'open_path'), []);
    assert.deepEqual(await calls(page, 'hide_spotlight'), [], 'Enter without rows leaves the panel up');

    await q.fill('alpha');
    await rowsShown(page, 5);
    assert.equal(await selectedRow(page), 0);
    await q.press('ArrowUp');
    assert.equal(await selectedRow(page), 4, 'up from the first row selects the last');
    await q.press('ArrowDown');
    assert.equal(await selectedRow(page), 0, 'down from the last row selects the first');
    await q.press('ArrowDown');
    const second = (await panelRows(page))[1][1];
    assert.equal(await q.evaluate((field) => field.selectionStart), 5, 'the arrows do not move the caret');

    await q.press('Enter');
    await until(() => calls(page, 'hide_spotlight'), (list) => list.length === 1, 'the panel hidden after Enter');
    assert.deepEqual((await calls(page, 'open_path')).map((call) => call.args), [{ path: second }]);

    await q.press('Control+Enter');
    await until(() => calls(page, 'hide_spotlight'), (list) => list.length === 2, 'the panel hidden after Ctrl+Enter');
    assert.deepEqual((await calls(page, 'reveal_path')).map((call) => call.args), [{ path: second }]);
    assert.equal((await calls(page, 'open_path')).length, 1);
    assert.ok(second.startsWith(root));
  } finally {
    await panel.context.close();
  }
  assert.deepEqual(panel.problems, []);
});

pageTest('each showing starts empty; a loss of focus right after showing is ignored, a later one hides', async (session) => {
  const { panel } = await panelWithFixture(session, { stoppedClock: true });
  const { page } = panel;
  const blur = () => page.evaluate(() => window.dispatchEvent(new Event('blur')));
  try {
    await page.locator('#q').fill('alpha');
    await page.clock.runFor(90);
    await rowsShown(page, 5);

    await announceShown(page);
    assert.equal(await page.locator('#q').inputValue(), '');
    assert.deepEqual(await panelRows(page), []);
    assert.equal(await page.locator('#hint').isVisible(), true);
    assert.equal(await page.evaluate(() => document.activeElement.id), 'q');
    await blur();
    await page.clock.runFor(250);
    await blur();
    assert.deepEqual(await calls(page, 'hide_spotlight'), [], 'the passing loss of focus of the showing');

    await page.clock.runFor(1);
    await blur();
    await until(() => calls(page, 'hide_spotlight'), (list) => list.length === 1, 'the panel hidden by a later loss of focus');

    // A new showing starts the grace period again.
    await announceShown(page);
    await page.clock.runFor(250);
    await blur();
    assert.equal((await calls(page, 'hide_spotlight')).length, 1, 'the passing loss of focus of the next showing');
  } finally {
    await panel.context.close();
  }
  assert.deepEqual(panel.problems, []);
});

pageTest('the path line keeps a long path in order and its end in view', async (session) => {
  const { root, panel } = await panelWithFixture(session);
  const { page } = panel;
  try {
    await page.locator('#q').fill('alpha');
    const rows = await rowsShown(page, 5);
    const deep = path.join(root, LONG_FOLDER, LONG_FOLDER + '-2', LONG_FOLDER + '-3', 'deep-alpha-end.txt');
    assert.equal(rows[4][1], deep);
    // Where each character of a path line is drawn, and the line's box.
    const layout = (index) => page.locator('#results .row .pt').nth(index).evaluate((line) => {
      const text = line.firstChild.firstChild;
      const box = line.getBoundingClientRect();
      const at = (i) => {
        const range = document.createRange();
        range.setStart(text, i);
        range.setEnd(text, i + 1);
        return range.getBoundingClientRect();
      };
      const lefts = [...text.data].map((_, i) => at(i).left);
      return { box: { left: box.left, right: box.right }, lefts, last: at(text.data.length - 1).right };
    });
    const long = await layout(4);
    assert.ok(long.lefts.every((left, i) => i === 0 || left > long.lefts[i - 1]), 'the characters stay in reading order');
    assert.ok(long.lefts[0] < long.box.left, 'the start of a long path is cut');
    assert.ok(long.last <= long.box.right + 0.5, 'the end of a long path is in view');
    const short = await layout(0);
    assert.ok(Math.abs(short.lefts[0] - short.box.left) < 1, 'a short path starts at the left edge, its "/" first');

    assert.deepEqual(await page.evaluate(() => [0, 512, 1536, 10240, 1048575, 20 * 2 ** 20].map(human)),
      ['', '512 B', '1.5 KB', '10 KB', '1024 KB', '20 MB']);
    assert.deepEqual(await page.evaluate(() => ['/a/b/', '/a/b', 'c', '/'].map(baseName)), ['b', 'b', 'c', '']);
    // "/" is the only separator: a file named "a\b.txt" shows its whole name.
    assert.deepEqual(await page.evaluate(() => ['/d/a\\b.txt', '/d/x\\'].map(baseName)), ['a\\b.txt', 'x\\']);
  } finally {
    await panel.context.close();
  }
  assert.deepEqual(panel.problems, []);
});

pageTest('a query without matches says so, and the line goes with the next rows or a cleared field', async (session) => {
  const { panel } = await panelWithFixture(session);
  const { page } = panel;
  try {
    const none = page.locator('#none');
    await page.locator('#q').fill('zzqx-nothing');
    await until(() => none.isVisible(), (shown) => shown, 'the no-match line');
    assert.equal(await none.innerText(), 'No files or folders match “zzqx-nothing”');
    assert.deepEqual(await panelRows(page), []);
    assert.equal(await page.locator('#hint').isVisible(), true, 'the hint stays under the line');
    await screenshot(page, 'quick-search-panel-no-match.png');

    await page.locator('#q').fill('alpha');
    await rowsShown(page, 5);
    assert.equal(await none.isVisible(), false, 'rows take the line away');
    await page.locator('#q').fill('zzqx-nothing');
    await until(() => none.isVisible(), (shown) => shown, 'the no-match line again');
    await announceShown(page);
    assert.equal(await none.isVisible(), false, 'a new showing starts without the line');
  } finally {
    await panel.context.close();
  }
  assert.deepEqual(panel.problems, []);
});
