// A double-click in the Disk Space view against the real program drills one level: its first
// click opens the folder, and its second, landing on a folder of the listing that just replaced
// the old one (a row of the list, a tile of the treemap), does nothing. A single click there
// afterwards still opens that folder. Leaves a screenshot of the list after the double-click.
import assert from 'node:assert/strict';
import path from 'node:path';

import { makeTree } from './support/fixture.mjs';
import { addByPath, cardOf, countsPattern, statsOf, until, untilMatch, waitForStartup } from './support/main_page.mjs';
import { watchCalls } from './support/page_calls.mjs';
import { screenshot } from './support/search_page.mjs';
import { pageTest } from './support/session.mjs';

const blob = (kib) => 'x'.repeat(kib * 1024);

// The largest entry of the location and of Music are both folders, so the first row and the
// top-left tile of each listing are folders, one under the other.
const tree = {
  Music: { 'Orchard Road': { 'track.flac': blob(400) }, 'notes.txt': blob(8) },
  'small.txt': blob(4),
};

const trail = (page) => page.locator('#crumbs .crumb').allInnerTexts();
const untilTrail = (page, labels) =>
  until(() => trail(page), (texts) => JSON.stringify(texts) === JSON.stringify(labels), `the trail ${labels.join(' / ')}`);

// The folder under a point of the page in each view: a list row's name, or a treemap tile's.
const under = {
  list: (page, { x, y }) => page.evaluate(([px, py]) => {
    const row = document.elementFromPoint(px, py)?.closest('#children .row.dir');
    return row ? row.dataset.path.slice(row.dataset.path.lastIndexOf('/') + 1) : null;
  }, [x, y]),
  treemap: (page, { x, y }) => page.evaluate(([px, py]) => {
    if (animRAF !== null) return null;
    const box = document.getElementById('treemap').getBoundingClientRect();
    return tileAt(px - box.left, py - box.top)?.item.name ?? null;
  }, [x, y]),
};

// A point on the Music folder: inside its row, or near the top-left corner of its tile.
const pointOn = {
  list: async (page) => {
    const box = await page.locator('#children .row.dir', { hasText: 'Music' }).boundingBox();
    return { x: box.x + 40, y: box.y + box.height / 2 };
  },
  treemap: (page) => page.evaluate(() => {
    const box = document.getElementById('treemap').getBoundingClientRect();
    const tile = tiles.find((t) => t.item.name === 'Music');
    return { x: box.left + tile.x + 6, y: box.top + tile.y + 6 };
  }),
};

// The location made of `tree`, scanned, and open in the Disk Space view at its root.
async function exploreTree(session, tree) {
  const root = path.join(session.dirs.base, 'space');
  const counts = await makeTree(root, tree);
  await waitForStartup(session);
  const { page } = session;
  await addByPath(page, root);
  const card = cardOf(page, root);
  await untilMatch(() => statsOf(card), countsPattern(counts), 'the scan of the location');
  await card.getByRole('button', { name: 'Explore' }).click();
  await untilTrail(page, [root]);
  return { root, page };
}

// The first click of a double-click on Music, sent alone: it drills into Music.
async function firstClickDrills(page, point, root) {
  await page.mouse.move(point.x, point.y);
  await page.mouse.down({ clickCount: 1 });
  await page.mouse.up({ clickCount: 1 });
  await untilTrail(page, [root, 'Music']);
}

for (const view of ['list', 'treemap']) {
  pageTest(`a double-click on a folder of the ${view} drills one level`, async (session) => {
    const { root, page } = await exploreTree(session, tree);
    const point = await until(() => pointOn[view](page).catch(() => null), Boolean, 'Music drawn');
    assert.equal(await until(() => under[view](page, point), Boolean, 'a folder under the pointer'), 'Music');

    // The double-click, its two clicks apart: the second comes once the new listing is drawn.
    await firstClickDrills(page, point, root);
    assert.equal(await until(() => under[view](page, point), Boolean, 'the new listing drawn'), 'Orchard Road');
    await page.mouse.down({ clickCount: 2 });
    await page.mouse.up({ clickCount: 2 });
    assert.deepEqual(await page.evaluate(() => navStack.map((step) => step.label)), [root, 'Music'], 'the second click drills nowhere');
    assert.deepEqual(await trail(page), [root, 'Music']);
    await screenshot(page, `space-double-click-${view}.png`);

    await page.mouse.click(point.x, point.y);
    await untilTrail(page, [root, 'Music', 'Orchard Road']);
  });
}

// Music's largest entry is a file: the second click of a double-click on the Music row lands on
// that file's row of the new list, and the double-click opens nothing.
pageTest('a double-click on a folder of the list opens no file of the listing it drilled to', async (session) => {
  const { root, page } = await exploreTree(session, { Music: { 'Orchard Road.swprobe': blob(400), 'notes.txt': blob(8) }, 'small.txt': blob(4) });
  const point = await until(() => pointOn.list(page).catch(() => null), Boolean, 'Music drawn');
  const opens = await watchCalls(page, 'open_path');

  await firstClickDrills(page, point, root);
  const fileUnder = () => page.evaluate(([px, py]) => document.elementFromPoint(px, py)?.closest('#children .row')?.dataset.path ?? null,
                                        [point.x, point.y]);
  assert.match(await until(fileUnder, Boolean, 'the new listing drawn'), /Orchard Road\.swprobe$/);
  await page.mouse.down({ clickCount: 2 });
  await page.mouse.up({ clickCount: 2 });
  // A single click then a double-click on the file itself opens it: the rule holds back only the
  // double-click that began on another row.
  await page.mouse.dblclick(point.x, point.y);
  await until(() => opens.made(), (made) => made > 0, 'the double-click on the file opened it');
  await opens.settled();
  assert.equal(await opens.made(), 1, 'the double-click that drilled opened nothing');
});
