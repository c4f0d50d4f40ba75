// What holds still and what stays readable on the main page: a column header's tooltip opens
// above the header, off the rows it describes; a removed location card leaves its place while
// the pointer is over the cards, so the next card does not slide under it; the empty Collector's
// "Move to Trash…" is disabled, and a long collected path is cut at its start so the file's name
// shows. Leaves screenshots of the tooltip and the Collector.
import assert from 'node:assert/strict';
import path from 'node:path';

import { makeTree } from './support/fixture.mjs';
import { addByPath, cardOf, countsPattern, statsOf, until, untilMatch, waitForStartup } from './support/main_page.mjs';
import { scanFixture, screenshot, search } from './support/search_page.mjs';
import { pageTest } from './support/session.mjs';

const boxOf = (locator) => locator.evaluate((node) => {
  const box = node.getBoundingClientRect();
  return { left: box.left, top: box.top, right: box.right, bottom: box.bottom };
});
const overlaps = (a, b) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;

pageTest('a column header\'s tooltip opens above the header, off the rows', async (session) => {
  await scanFixture(session, { 'alpha-one.txt': 'a', 'alpha-two.txt': 'b', 'alpha-three.txt': 'c' });
  const { page } = session;
  await search(page, 'alpha');
  const header = page.locator('#resultsHead .hcell').first();
  await header.hover();
  const tip = page.locator('#tip');
  await until(() => tip.isVisible(), (shown) => shown, 'the tooltip');
  assert.equal(await tip.innerText(), 'Click to sort · drag to reorder columns');
  const tipBox = await boxOf(tip);
  assert.ok(tipBox.bottom <= (await boxOf(header)).top, 'above the header');
  for (const row of await page.locator('#spacer .hit').all()) assert.ok(!overlaps(tipBox, await boxOf(row)), 'off every row');
  await screenshot(page, 'tooltip-column-header.png');
  await page.mouse.down();
  assert.equal(await tip.isVisible(), false, 'a press takes it away');
  await page.mouse.up();
});

pageTest('a removed location card keeps its place until the pointer leaves the cards', async (session) => {
  await waitForStartup(session);
  const { page } = session;
  const roots = [];
  for (const name of ['first', 'second']) {
    const root = path.join(session.dirs.base, name);
    const counts = await makeTree(root, { 'note.txt': name });
    await addByPath(page, root);
    await untilMatch(() => statsOf(cardOf(page, root)), countsPattern(counts), `the index of ${name}`);
    roots.push(root);
  }
  const second = cardOf(page, roots[1]);
  const before = await boxOf(second);
  await cardOf(page, roots[0]).getByRole('button', { name: '✕' }).click();
  await until(() => cardOf(page, roots[0]).count(), (n) => n === 0, 'the first card gone');
  assert.deepEqual(await boxOf(second), before, 'the next card stays where it was under the pointer');
  await page.mouse.move(5, 5);  // out of the cards
  await until(() => boxOf(second), (box) => box.top < before.top || box.left < before.left, 'the cards closing up');
});

pageTest('the empty Collector cannot move anything; a long path shows its file name', async (session) => {
  const deep = 'a-folder-with-a-long-name/another-folder-with-a-long-name/yet-another-long-folder-name';
  const root = await scanFixture(session, { [deep.split('/')[0]]: { [deep.split('/')[1]]: { [deep.split('/')[2]]: { 'the-file-name.txt': 'x' } } } });
  const { page } = session;
  await page.locator('#collectorBtn').click();
  const trash = page.locator('#cpDelete');
  assert.equal(await trash.isDisabled(), true, 'nothing collected, nothing to move');

  await search(page, 'the-file-name');
  await page.locator('#spacer .hit input[type=checkbox]').first().check();
  await page.locator('#selCollect').click();
  await until(() => page.locator('#cpList .cpName').count(), (n) => n === 1, 'the collected file');
  assert.equal(await trash.isDisabled(), false);
  const full = path.join(root, deep, 'the-file-name.txt');
  assert.equal(await page.locator('#cpList .cpName').innerText(), `\u{1F4C4} ${full}`);
  const cut = await page.locator('#cpList .cpPath').evaluate((shown) => {
    const box = shown.getBoundingClientRect();
    const text = shown.firstElementChild.getBoundingClientRect();
    return { overflows: shown.scrollWidth > shown.clientWidth, endShown: text.right <= box.right + 1, startHidden: text.left < box.left };
  });
  assert.deepEqual(cut, { overflows: true, endShown: true, startHidden: true }, 'cut at its start, its end in view');
  await screenshot(page, 'collector-long-path.png');
});
