// The Search view from the user's side: typing runs few searches, a search in flight collapses
// later typing into one follow-up, live changes refresh the list without disturbing it, the
// column header sorts and reorders, select-all pages through the result, and names from the disk
// show as text. Leaves a screenshot of the result list in the artifacts folder.
import assert from 'node:assert/strict';
import { rm, writeFile } from 'node:fs/promises';
import path from 'node:path';

import { holdReplies, until, untilFollowed, untilMatch, waitForStartup } from './support/main_page.mjs';
import { headLabels, pageValue, recordCalls, rowCells, scanFixture, screenshot, search, summaryText } from './support/search_page.mjs';
import { pageTest } from './support/session.mjs';

// `count` files "<prefix>-NNNN.dat" spread over folders of 300, sized so that no two are equal.
function numberedFiles(prefix, count) {
  const tree = {};
  for (let i = 0; i < count; i += 1) {
    const folder = `batch-${Math.floor(i / 300)}`;
    tree[folder] ??= {};
    tree[folder][`${prefix}-${String(i).padStart(4, '0')}.dat`] = 'x'.repeat(i + 1);
  }
  return tree;
}

// The select-all box in the column header: "ticked", "indeterminate" or "clear".
const headBoxState = (page) => page.locator('#resultsHead input').evaluate((box) =>
  (box.indeterminate ? 'indeterminate' : box.checked ? 'ticked' : 'clear'));

// Resolves once the operations on the shown result asked for so far (a sort, a select-all, the
// check of a kept selection) have ended.
const resultOpsDone = (page) => page.evaluate(() => resultOps);

const searchRows = (page) => until(() => rowCells(page), (rows) => rows.length > 0, 'rows in the list');

pageTest('typing runs one search per typing pause; typing during a slow search sends exactly one follow-up with the final text', async (session) => {
  await scanFixture(session, { 'report-2024.pdf': 'a', 'report-2025.pdf': 'bb', 'notes.txt': 'c' });
  const { page } = session;
  const searches = recordCalls(page, 'search');

  // Keys that come faster than the pause make one search, with the text the box holds then.
  await page.locator('#query').evaluate((box) => {
    for (const letter of 'report') {
      box.value += letter;
      box.dispatchEvent(new Event('input'));
    }
  });
  await untilMatch(() => summaryText(page), /^2 matches \(3 B in files\) in \d+\.\d ms · searched /, 'the summary');
  assert.deepEqual(searches.map((args) => args.query), ['report']);
  assert.deepEqual(searches[0], { query: 'report', includeSystem: false, useAlloc: false }, 'all locations: no scope');
  assert.match(await summaryText(page), / · system hidden/);

  // The first key's search is held; the keys typed meanwhile only ask for one more search.
  const held = await holdReplies(page, 'search');
  await page.locator('#query').fill('');
  await until(() => summaryText(page), (text) => text === '', 'the emptied view');
  const before = searches.length;
  assert.equal(before, 1, 'an empty box sends no search');
  await page.locator('#query').pressSequentially('n');
  await until(() => searches.length, (n) => n === before + 1, 'the first search');
  assert.equal(await summaryText(page), 'searching...');
  for (const letter of 'otes') {
    await page.locator('#query').press(letter);
    await until(() => pageValue(page, 'debounceTimer'), (timer) => timer === null, 'the typing pause to end');
  }
  held.release();
  await untilMatch(() => summaryText(page), /^1 match \(1 B in files\)/, 'the follow-up\'s summary');
  assert.deepEqual(searches.slice(before).map((args) => args.query), ['n', 'notes'], 'one follow-up, with the final text');
  // The rows are fetched after the summary is written: wait for them.
  const rows = await searchRows(page);
  assert.deepEqual(rows, [['1 B', rows[0][1], `📄 ${path.join(session.dirs.base, 'tree', 'notes.txt')}`]]);
});

pageTest('a file created in the scanned folder shows about a second later, with selection, scroll and sort kept', async (session) => {
  const root = await scanFixture(session, numberedFiles('item', 300));
  const { page } = session;
  await search(page, 'item');
  assert.match(await summaryText(page), /^300 matches/);
  const sorts = recordCalls(page, 'sort_results');
  await page.locator('#resultsHead .h-size').click();
  await until(() => headLabels(page), (labels) => labels[0] === 'Size ▼', 'the size sort');
  await page.locator('#results').evaluate((list) => { list.scrollTop = 2400; });
  const row = page.locator('#spacer .hit').filter({ hasText: 'item-0200.dat' });
  await row.locator('input').check();
  assert.equal(await page.locator('#selCount').innerText(), '1');
  const scrolled = await page.locator('#results').evaluate((list) => list.scrollTop);
  assert.ok(scrolled > 2000, `the list is scrolled down (${scrolled})`);

  // A refresh asked for while another is in flight stays a refresh.
  const held = await holdReplies(page, 'search');
  const searches = recordCalls(page, 'search');
  await untilFollowed(session, root);
  await writeFile(path.join(root, 'batch-0', 'item-new.dat'), '');
  await until(() => searches.length, (n) => n === 1, 'the silent refresh');
  await writeFile(path.join(root, 'batch-0', 'item-newer.dat'), '');
  await until(() => pageValue(page, 'searchAgain'), (again) => again === true, 'a second refresh to be asked for');
  held.release();
  await untilMatch(() => summaryText(page), /^302 matches/, 'the refreshed count');
  await until(() => searches.length, (n) => n === 2, 'the second refresh');

  assert.equal(await page.locator('#selCount').innerText(), '1', 'the selection is kept');
  assert.ok(await row.locator('input').isChecked());
  assert.equal(await page.locator('#results').evaluate((list) => list.scrollTop), scrolled, 'the scroll position is kept');
  assert.equal((await headLabels(page))[0], 'Size ▼', 'the sort is kept');
  assert.deepEqual(sorts.slice(-1), [{ key: 'size', desc: true, useAlloc: false }], 'the refresh sorts again');
  await page.locator('#results').evaluate((list) => { list.scrollTop = 0; });
  await until(() => rowCells(page), (rows) => rows[0]?.[2].endsWith('item-0299.dat'), 'the largest first');

  // A search the user types starts over: no selection, top of the list, no sort.
  await search(page, 'item-02');
  assert.equal(await page.locator('#selBar').isVisible(), false);
  assert.deepEqual(await headLabels(page), ['Size', 'Modified', 'Name & path']);
});

pageTest('columns reorder by dragging and sort by a click; the order is kept across a reload', async (session) => {
  await scanFixture(session, { 'col-alpha.txt': 'aaa', 'col-beta.txt': 'b', 'col-gamma.txt': 'gg', sub: { 'col-delta.txt': 'dddd' } });
  const { page } = session;
  await search(page, 'col-');
  await page.locator('#resultsHead .h-size').dragTo(page.locator('#resultsHead .h-path'));
  assert.deepEqual(await headLabels(page), ['Modified', 'Size', 'Name & path']);
  await until(() => rowCells(page), (rows) => rows[0]?.[1].endsWith(' B'), 'rows in the new column order');

  await page.reload();
  await waitForStartup(session);
  assert.deepEqual(await headLabels(page), ['Modified', 'Size', 'Name & path'], 'the order survives a reload');
  await search(page, 'col-');
  const names = async () => (await rowCells(page)).map((cells) => path.basename(cells[2]));
  await page.locator('#resultsHead .h-size').click();
  assert.deepEqual(await until(names, (list) => list[0] === 'col-delta.txt', 'size order'), ['col-delta.txt', 'col-alpha.txt', 'col-gamma.txt', 'col-beta.txt']);
  assert.deepEqual(await headLabels(page), ['Modified', 'Size ▼', 'Name & path']);
  await page.locator('#resultsHead .h-size').click();
  await until(names, (list) => list[0] === 'col-beta.txt', 'ascending size order');
  assert.deepEqual(await headLabels(page), ['Modified', 'Size ▲', 'Name & path']);
  await page.locator('#resultsHead .h-path').click();
  await until(names, (list) => list.join() === 'col-alpha.txt,col-beta.txt,col-gamma.txt,col-delta.txt', 'path order');
  assert.deepEqual(await headLabels(page), ['Modified', 'Size', 'Name & path ▲']);

  await page.evaluate(() => localStorage.setItem('swColOrder', '["size","date","name"]'));
  await page.reload();
  await waitForStartup(session);
  assert.deepEqual(await headLabels(page), ['Size', 'Modified', 'Name & path'], 'a broken stored order gives the default');
});

pageTest('select-all of 1,200 rows fetches 500, 500 and 200; the header box follows the current result', async (session) => {
  const root = await scanFixture(session, numberedFiles('bulk', 1200));
  const { page } = session;
  await search(page, 'bulk');
  assert.match(await summaryText(page), /^1,200 matches/);
  await searchRows(page);
  const fetches = recordCalls(page, 'fetch_results');
  await page.locator('#resultsHead input').click();
  await untilMatch(() => page.locator('#selCount').innerText(), /^1,200$/, 'the count of the selection');
  const pages = fetches.filter((args) => args.count === 500 || args.count === 200).map(({ offset, count }) => [offset, count]);
  assert.deepEqual(pages, [[0, 500], [500, 500], [1000, 200]]);
  assert.ok(await page.locator('#resultsHead input').isChecked());
  assert.equal(await page.locator('#spacer .hit:not(.sel)').count(), 0, 'drawn rows show the selection');
  await screenshot(page, 'search-result-list.png');

  // Refreshes keep the selection by path; with every row of the refreshed result still selected
  // the header box stays ticked: a file deleted from the result, then one written outside it.
  const searches = recordCalls(page, 'search');
  await untilFollowed(session, root);
  await rm(path.join(root, 'batch-0', 'bulk-0000.dat'));
  await untilMatch(() => summaryText(page), /^1,199 matches/, 'the refreshed count');
  assert.equal(await page.locator('#selCount').innerText(), '1,200');
  await resultOpsDone(page);
  assert.equal(await headBoxState(page), 'ticked', 'the header box of a result selected whole');
  await writeFile(path.join(root, 'unrelated.txt'), '');
  await until(() => searches.length, (n) => n === 2, 'the second refresh');
  await until(() => pageValue(page, 'searchBusy'), (busy) => busy === false, 'the second refresh to answer');
  await resultOpsDone(page);
  assert.equal(await headBoxState(page), 'ticked');
  // As many selected paths as rows, one of them the deleted file's: the new row is not selected.
  await writeFile(path.join(root, 'batch-0', 'bulk-new.dat'), '');
  await untilMatch(() => summaryText(page), /^1,200 matches/, 'the count with the new file');
  assert.equal(await page.locator('#selCount').innerText(), '1,200');
  await resultOpsDone(page);
  assert.equal(await headBoxState(page), 'indeterminate', 'the header box of a result with a row not selected');
  await page.locator('#selBar').getByRole('button', { name: 'Clear' }).click();
  assert.equal(await page.locator('#selBar').isVisible(), false);

  // A new search during the fetches of a select-all ends it.
  const held = await holdReplies(page, 'fetch_results');
  await page.locator('#resultsHead input').click();
  await page.locator('#query').fill('bulk-00');
  await until(() => pageValue(page, 'searchBusy'), (busy) => busy === false, 'the new search');
  held.release();
  await untilMatch(() => summaryText(page), /^99 matches/, 'the new result');
  await searchRows(page);
  assert.equal(await pageValue(page, 'selectedResults.size'), 0, 'nothing selected from the abandoned select-all');
  assert.equal(await page.locator('#selBar').isVisible(), false);
});

pageTest('a select-all still gathering rows when a live change comes due finishes, and the refresh follows it', async (session) => {
  const root = await scanFixture(session, numberedFiles('bulk', 1200));
  const { page } = session;
  await search(page, 'bulk');
  await searchRows(page);
  const fetches = recordCalls(page, 'fetch_results');
  const held = await holdReplies(page, 'fetch_results');
  await page.locator('#resultsHead input').click();
  // The select-all sends its first pages at once (a few calls in flight).
  await until(() => fetches.length, (n) => n === 3, 'the pages of the select-all');

  // A file written meanwhile: its refresh comes due (the quiet second passes) while the
  // select-all still waits for its pages.
  await writeFile(path.join(root, 'batch-3', 'bulk-new.dat'), '');  // the last row in path order
  await until(() => pageValue(page, 'refreshHeld'), (held) => held === true, 'the refresh to come due');
  held.release();

  await untilMatch(() => summaryText(page), /^1,201 matches/, 'the refresh after the select-all');
  await untilMatch(() => page.locator('#selCount').innerText(), /^1,200$/, 'the rows the user selected');
  assert.deepEqual(fetches.slice(0, 3).map(({ offset, count }) => [offset, count]), [[0, 500], [500, 500], [1000, 200]],
    'the select-all read the result the user saw');
  await until(() => headBoxState(page), (state) => state === 'indeterminate', 'the new row is not selected');
  await page.locator('#results').evaluate((list) => { list.scrollTop = list.scrollHeight; });
  const newRow = page.locator('#spacer .hit').filter({ hasText: 'bulk-new.dat' });
  await newRow.waitFor();
  assert.equal(await newRow.locator('input').isChecked(), false);
  assert.equal(await page.locator('#spacer .hit.sel').count(), (await page.locator('#spacer .hit').count()) - 1);
  await screenshot(page, 'search-select-all-over-refresh.png');
});

pageTest('a column sort clicked while a refresh searches sorts the refreshed rows, and the header says so', async (session) => {
  const root = await scanFixture(session, numberedFiles('item', 30));
  const { page } = session;
  await search(page, 'item');
  const searches = recordCalls(page, 'search');
  const sorts = recordCalls(page, 'sort_results');
  const heldSearch = await holdReplies(page, 'search');
  const heldSort = await holdReplies(page, 'sort_results');
  await writeFile(path.join(root, 'batch-0', 'item-new.dat'), 'x'.repeat(100));  // the largest
  await until(() => searches.length, (n) => n === 1, 'the refresh');
  await page.locator('#resultsHead .h-size').click();

  // The refresh answers before the sort does.
  heldSearch.release();
  await until(() => pageValue(page, 'searchBusy'), (busy) => busy === false, 'the refresh to answer');
  await until(() => sorts.length, (n) => n === 1, 'the sort');
  heldSort.release();
  await until(() => headLabels(page), (labels) => labels[0] === 'Size ▼', 'the sort arrow');
  await untilMatch(() => summaryText(page), /^31 matches/, 'the refreshed count');
  const names = await until(() => rowCells(page), (rows) => rows[0]?.[2].endsWith('item-new.dat'), 'the largest first');
  assert.deepEqual(names.slice(1, 3).map((cells) => path.basename(cells[2])), ['item-0029.dat', 'item-0028.dat']);
  await screenshot(page, 'search-sort-over-refresh.png');
});

pageTest('a file named like markup shows as its name', async (session) => {
  const name = '<img src=x onerror=alert(1)>.txt';
  const root = await scanFixture(session, { [name]: 'boo', 'plain.txt': '' });
  const { page } = session;
  await search(page, 'onerror');
  const [row] = await searchRows(page);
  assert.deepEqual(row, ['3 B', row[1], `📄 ${path.join(root, name)}`]);
  assert.equal(await page.locator('#results img').count(), 0);
  assert.match(row[1], /^\d{4}-\d\d-\d\d \d\d:\d\d$/);
  assert.equal(await page.locator('#spacer .hit').getAttribute('data-path'), path.join(root, name));
});

pageTest('the settings panel writes and reads the filter tokens of the query, and searches at once', async (session) => {
  await scanFixture(session, { 'report.txt': 'r', big: { 'report-big.bin': 'x'.repeat(3000) } });
  const { page } = session;
  const box = page.locator('#query');
  const panel = page.locator('#settingsPanel');
  const searches = recordCalls(page, 'search');
  const lit = (group) => panel.locator(`#${group} button.on`).innerText();
  const openPanel = async () => {
    await page.locator('#cogBtn').click();
    assert.ok(await panel.isVisible());
  };
  const open = async (query) => {
    await box.fill(query);
    await openPanel();
  };
  const close = () => page.locator('#spClose').click();

  // Clicking a control: the query the box holds afterwards, and one search with it, at once.
  for (const [query, clicks, written] of [
    ['report mtime:>2024-01-01', [['datePresets', 'Last 7 days']], 'report modified:<7d'],
    ['report', [['sizePresets', '> 100 MB']], 'report size:>100mb'],
    ['report Size:<5mb', [['sizePresets', 'Any']], 'report'],
    ['report', [['typePresets', 'Folders']], 'report type:dir'],
  ]) {
    // The typed query's own search goes first, so that only the control's can answer the wait.
    await search(page, query);
    await openPanel();
    for (const [group, label] of clicks) {
      const before = searches.length;
      await panel.locator(`#${group}`).getByRole('button', { name: label, exact: true }).click();
      await until(() => searches.length, (n) => n > before, `a search after "${label}"`);
    }
    assert.equal(await box.inputValue(), written, `${query}: ${clicks.map((c) => c[1])}`);
    assert.equal(searches.at(-1).query, written);
    await close();
  }

  // Custom sizes: nothing until a number is entered, then "size:>1.5gb".
  await open('report');
  const before = searches.length;
  await panel.locator('#sizePresets').getByRole('button', { name: 'Custom…' }).click();
  assert.ok(await page.locator('#sizeCustom').isVisible());
  assert.equal(await box.inputValue(), 'report');
  await page.locator('#sizeMinUnit').selectOption('gb');
  await page.locator('#sizeMin').fill('1.5');
  await page.locator('#sizeMin').dispatchEvent('change');
  await until(() => box.inputValue(), (text) => text === 'report size:>1.5gb', 'the custom size token');
  assert.ok(searches.length > before);
  await close();

  // Opening the panel reads the query.
  for (const [query, group, label] of [
    ['invoice modified:<30d', 'datePresets', 'Last 30 days'],
    ['modified:<2w', 'datePresets', 'Custom…'],
    ['size:>1mb', 'sizePresets', '> 1 MB'],
    ['type:file type:folder', 'typePresets', 'Folders'],
  ]) {
    await open(query);
    assert.equal(await lit(group), label, query);
    await close();
  }
  await open('report size:>2mb modified:>2025-01-01 modified:<2025-02-01');
  assert.deepEqual([await page.locator('#sizeMin').inputValue(), await page.locator('#sizeMinUnit').inputValue()], ['2', 'mb']);
  assert.deepEqual([await page.locator('#dateAfter').inputValue(), await page.locator('#dateBefore').inputValue()], ['2025-01-01', '2025-02-01']);
  assert.equal(await page.locator('#view-search').evaluate(() => getComputedStyle(document.documentElement).colorScheme), 'dark');
  await screenshot(page, 'search-settings-panel.png');

  // A click outside closes the panel; the on-disk sizes choice is kept across a reload.
  await page.locator('#allocChk').check();
  await page.locator('#hint').click();
  assert.equal(await panel.isVisible(), false);
  await page.locator('#sysChk').check();
  await page.reload();
  await waitForStartup(session);
  assert.ok(await page.locator('#sysChk').isChecked());
  assert.ok(await page.locator('#allocChk').isChecked());
  assert.match(await page.locator('#sysToggle').getAttribute('class'), /\bon\b/);
  const after = recordCalls(page, 'search');
  await search(page, 'report');
  assert.deepEqual(after.at(-1), { query: 'report', includeSystem: true, useAlloc: true });
  assert.doesNotMatch(await summaryText(page), /system hidden/);
});

pageTest('hiding a folder in the folder filters removes it from the results and shows its chip', async (session) => {
  const root = await scanFixture(session, {
    keep: { 'plan-a.txt': 'a' },
    cache: { 'plan-b.txt': 'b', deep: { 'plan-c.txt': 'c' } },
    empty: {},
  });
  const { page } = session;
  await search(page, 'plan-');
  assert.match(await summaryText(page), /^3 matches/);
  await page.locator('#filterBtn').click();
  const tree = page.locator('#fpTree');
  const node = (name) => tree.locator('.tnode').filter({ has: page.locator('> .trow .tname', { hasText: new RegExp(`^(📁 )?${name.replace(/[/.]/g, '\\$&')}$`) }) });
  await node(root).locator('> .trow .tname').click();
  await until(() => tree.locator('> .tnode > .kids > .tnode > .trow .tname').allInnerTexts(), (names) => names.length === 3, 'the subfolders of the root');
  await node('empty').locator('> .trow .tname').click();
  await until(() => node('empty').locator('> .kids').innerText(), (text) => text === '(no subfolders)', 'the empty folder\'s listing');
  await node('cache').locator('> .trow .tname').click();
  await until(() => node('deep').count(), (n) => n === 1, 'the subfolder of cache');

  await node('cache').locator('> .trow .hidebtn').click();
  await untilMatch(() => summaryText(page), /^1 match /, 'the result without the hidden folder');
  const hidden = path.join(root, 'cache');
  assert.equal(await node('cache').locator('> .trow .hidebtn').innerText(), 'show');
  assert.match(await node('cache').getAttribute('class'), /\bexcluded\b/);
  const chip = page.locator('#exChips .exchip');
  assert.equal(await chip.innerText(), `…/cache ✕`);
  assert.equal(await chip.getAttribute('title'), `${hidden} — click to show again`);
  assert.match(await page.locator('#exChips').innerText(), /^ · hidden:/);
  await screenshot(page, 'search-folder-filters.png');

  // Rebuilt, the tree shows the folder below as hidden through its parent.
  await page.locator('#fpClose').click();
  await page.locator('#filterBtn').click();
  await node(root).locator('> .trow .tname').click();
  await node('cache').locator('> .trow .tname').click();
  const deep = node('deep');
  await until(() => deep.count(), (n) => n === 1, 'the subfolder after the rebuild');
  assert.match(await deep.getAttribute('class'), /\binherited\b/);
  assert.ok(await deep.locator('> .trow .hidebtn').isDisabled());
  assert.equal(await deep.locator('> .trow .hidebtn').getAttribute('title'), 'Hidden via a parent folder');

  // The chip shows the folder again.
  await chip.click();
  await untilMatch(() => summaryText(page), /^3 matches/, 'the result with the folder shown again');
  assert.equal(await page.locator('#exChips').innerText(), '');
});
