// The Disk Space view against the real program: a location of known sizes listed largest first
// with its shares, drawn as a treemap and a sunburst, coloured by age and filtered by an age band,
// navigated quickly, jumped to by path, refreshed after a file went, and the map of a search
// result. Screenshots of the list, the maps and the age colours go to the artifacts folder.
import assert from 'node:assert/strict';
import { mkdir, rename, stat, unlink, utimes, writeFile } from 'node:fs/promises';
import path from 'node:path';

import { makeTree } from './support/fixture.mjs';
import {
  addByPath, cardOf, countsPattern, holdReplies, statsOf, until, untilFollowed, untilMatch, waitForStartup,
} from './support/main_page.mjs';
import { watchCalls } from './support/page_calls.mjs';
import { artifactsDir, pageTest } from './support/session.mjs';

const KB = 1024;
const DAY = 86_400_000;
const blob = (bytes) => 'x'.repeat(bytes);

// Sizes as the index counts them: blocks on disk.
async function allocOf(file) {
  return (await stat(file)).blocks * 512;
}

// Files of clearly different sizes, a folder, an empty file, and folders of 41 and 401 entries.
function sizedTree() {
  const many = {};
  for (let i = 0; i < 401; i += 1) many[`n${String(i).padStart(3, '0')}.txt`] = 'n';
  const tiles = {};
  for (let i = 0; i < 41; i += 1) tiles[`t${String(i).padStart(2, '0')}.bin`] = blob((41 - i) * 4 * KB);
  return {
    'large.bin': blob(640 * KB),
    'medium.bin': blob(320 * KB),
    'small.txt': blob(24 * KB),
    'empty.txt': '',
    photos: { 'one.jpg': blob(400 * KB), 'two.jpg': blob(200 * KB), deep: { 'inner.raw': blob(120 * KB), deeper: { 'core.raw': blob(60 * KB) } } },
    many,
    tiles,
  };
}

async function screenshot(page, name) {
  await mkdir(artifactsDir, { recursive: true });
  await page.screenshot({ path: path.join(artifactsDir, `space-${name}.png`) });
}

// Adds `root`, waits for its scan and opens it in the Disk Space view.
async function openLocation(session, root, counts) {
  const { page } = session;
  await addByPath(page, root);
  const card = cardOf(page, root);
  await untilMatch(() => statsOf(card), countsPattern(counts), 'the scan of the location');
  await card.getByRole('button', { name: 'Explore' }).click();
  await untilCrumbs(page, [root]);
}

const crumbTexts = (page) => page.locator('#crumbs .crumb').allInnerTexts();
const untilCrumbs = (page, labels) =>
  until(() => crumbTexts(page), (texts) => JSON.stringify(texts) === JSON.stringify(labels), `the trail ${labels.join(' / ')}`);

async function listRows(page) {
  return page.locator('#children .row').evaluateAll((rows) => rows.map((row) => ({
    name: row.querySelector('.nm').textContent.slice(row.querySelector('.nm').textContent.indexOf(' ') + 1),
    size: row.querySelector('.sz').textContent,
    share: row.querySelector('.pc').textContent,
    path: row.dataset.path ?? null,
  })));
}

const human = (bytes) => {
  const units = ['B', 'KB', 'MB', 'GB', 'TB'];
  let value = bytes;
  let unit = 0;
  while (value >= 1024 && unit < units.length - 1) { value /= 1024; unit += 1; }
  return unit === 0 ? `${value} B` : `${value.toFixed(1)} ${units[unit]}`;
};

// Records the listings the page asks for from now on, in the page itself, as it sends them.
async function recordListings(page) {
  await page.evaluate(() => {
    window.__listings = [];
    const realFetch = window.fetch.bind(window);
    window.fetch = (url, init) => {
      if (new URL(url, location.href).pathname === '/invoke/list_dir') window.__listings.push(JSON.parse(init.body));
      return realFetch(url, init);
    };
  });
  return () => page.evaluate(() => window.__listings);
}

// Clicks the list row of `name` and waits for the trail to end there.
async function drillRow(page, name, trail) {
  await page.locator('#children .row.dir', { hasText: name }).first().click();
  await untilCrumbs(page, trail);
}

pageTest('a folder of known sizes: list, shares, treemap and sunburst', async (session) => {
  const root = path.join(session.dirs.base, 'sized');
  const counts = await makeTree(root, sizedTree());
  await waitForStartup(session);
  const { page } = session;
  await page.setViewportSize({ width: 1400, height: 1000 });
  await openLocation(session, root, counts);

  // Below the location root: shares of the folder's total, largest first.
  await drillRow(page, 'photos', [root, 'photos']);
  const sizes = {
    'one.jpg': await allocOf(path.join(root, 'photos/one.jpg')),
    'two.jpg': await allocOf(path.join(root, 'photos/two.jpg')),
    deep: await allocOf(path.join(root, 'photos/deep/inner.raw')) + await allocOf(path.join(root, 'photos/deep/deeper/core.raw')),
  };
  const total = sizes['one.jpg'] + sizes['two.jpg'] + sizes.deep;
  const rows = await until(() => listRows(page), (list) => list.length === 3 && list[0].name === 'one.jpg', 'the photos listing');
  assert.deepEqual(rows, ['one.jpg', 'two.jpg', 'deep'].map((name) => ({
    name, size: human(sizes[name]), share: `${((sizes[name] / total) * 100).toFixed(1)}%`, path: path.join(root, 'photos', name),
  })));
  assert.equal(await page.locator('#spaceMeta').innerText(), human(total));
  assert.equal(await page.locator('#upBtn').isDisabled(), false);
  await page.waitForFunction(() => animRAF === null);
  await screenshot(page, 'list');
  await page.keyboard.press('Backspace');
  await untilCrumbs(page, [root]);
  assert.equal(await page.locator('#upBtn').isDisabled(), true, 'nothing above the root');
  // An age handle holds no text: Backspace on it goes up as well.
  await drillRow(page, 'photos', [root, 'photos']);
  await page.locator('#ageMin').focus();
  await page.keyboard.press('Backspace');
  await untilCrumbs(page, [root]);

  // The root of a folder location: its own entries are the whole, largest first, with no free or
  // hidden space of the disk it shares with everything else; the summary says what is free there.
  const rootRows = await listRows(page);
  assert.deepEqual(rootRows.map((row) => row.name),
    ['tiles', 'many', 'photos', 'large.bin', 'medium.bin', 'small.txt', 'empty.txt']);
  assert.equal(rootRows[6].size, '0 B', 'an empty file is listed with no size');
  const rootTotal = await page.evaluate(() => currentListing.total);
  const photosShare = (sizes['one.jpg'] + sizes['two.jpg'] + sizes.deep) / rootTotal;
  assert.equal(rootRows[2].share, `${(photosShare * 100).toFixed(1)}%`, 'shares of the folder\'s own total');
  assert.match(await page.locator('#spaceMeta').innerText(),
    new RegExp(`^${human(rootTotal).replace('.', '\\.')} · [\\d.]+ [KMGT]?B free on the file system$`));
  await page.waitForFunction(() => animRAF === null);
  assert.ok(await page.evaluate(() => tiles.every((tile) => !tile.item.free && !tile.item.overhead)), 'no tile of the disk');
  await screenshot(page, 'folder-root-treemap');

  // squarify keeps the order and fills the rectangle.
  const layout = await page.evaluate(() => {
    const weights = [900, 500, 500, 320, 120, 60, 33, 20, 7, 1];
    const areas = weights.map((w) => (w * 400 * 300) / 2461);
    const input = areas.map((area, i) => ({ item: { i }, area }));
    const out = squarify(input, 0, 0, 400, 300);
    return { order: out.map((tile) => tile.item.i), sum: out.reduce((s, t) => s + t.w * t.h, 0), want: areas.reduce((s, a) => s + a, 0) };
  });
  assert.deepEqual(layout.order, [0, 1, 2, 3, 4, 5, 6, 7, 8, 9]);
  assert.ok(Math.abs(layout.sum - 400 * 300) < 1e-6 && Math.abs(layout.want - 400 * 300) < 1e-6, `areas ${layout.sum}`);

  // 401 entries: the largest 400 and the note; 41 entries: 40 tiles and "(1 more)".
  await drillRow(page, 'many', [root, 'many']);
  await untilMatch(() => page.locator('#spaceMeta').innerText(), / — largest 400 shown$/, 'the truncation note');
  assert.equal((await listRows(page)).length, 400);
  await page.locator('#crumbs .crumb').first().click();
  await untilCrumbs(page, [root]);
  await drillRow(page, 'tiles', [root, 'tiles']);
  const tileNames = await until(() => page.evaluate(() => tiles.map((tile) => tile.item.name)), (names) => names.length === 41, '41 tiles');
  assert.equal(tileNames[0], 't00.bin');
  assert.equal(tileNames[40], '(1 more)');
  assert.equal(tileNames.filter((name) => /^t\d\d\.bin$/.test(name)).length, 40);
  await page.waitForFunction(() => animRAF === null);
  await screenshot(page, 'treemap');

  // The sunburst: at the root of the folder location its entries fill the wheel, with no wedge of
  // the disk's free space; one level down three rings, the wedges named by their full paths.
  await page.locator('#crumbs .crumb').first().click();
  await untilCrumbs(page, [root]);
  await page.locator('#sbBtn').click();
  // The wheel of the folder shown, once drawn: the trail moves on with the listing, while the
  // earlier folder's wheel stays up until the new folder's tree is in.
  const arcsNow = () => page.evaluate(() => (spaceView === 'sunburst' && sbTreeFor === currentListing && animRAF === null
    ? sbArcs.map((a) => ({ key: a.key, name: a.name, depth: a.depth, path: a.path ?? null, a1: a.a1 })) : []));
  const rootArcs = await until(arcsNow, (list) => list.some((arc) => arc.name === 'tiles'), 'the wheel of the root');
  assert.ok(rootArcs.every((arc) => arc.key !== 'free' && arc.key !== 'ovh'), 'no free or hidden wedge');
  const lastTop = rootArcs.filter((arc) => arc.depth === 0).pop();
  assert.ok(lastTop.a1 > 1.5 * Math.PI - 0.01, `the entries go round the whole wheel: ends at ${lastTop.a1}`);
  await screenshot(page, 'folder-root-sunburst');
  await drillRow(page, 'photos', [root, 'photos']);
  const arcs = await until(arcsNow, (list) => list.some((arc) => arc.depth === 2), 'a sunburst with three rings');
  assert.ok(arcs.some((arc) => arc.path === path.join(root, 'photos/deep/deeper/core.raw') && arc.depth === 2));
  assert.deepEqual(arcs.filter((arc) => arc.depth === 0).map((arc) => arc.name), ['one.jpg', 'two.jpg', 'deep']);
  await screenshot(page, 'sunburst');
  await page.locator('#lblSide').click();
  await page.waitForFunction(() => sbGeom.listW > 0 && animRAF === null);
  await screenshot(page, 'sunburst-side');

  // Clicking the deep wedge descends; the hub goes back up.
  const points = await page.evaluate(() => {
    const arc = sbArcs.find((a) => a.name === 'deep');
    const m = (arc.a0 + arc.a1) / 2;
    const r = (arc.r0 + arc.r1) / 2;
    const box = MAP_CANVAS.getBoundingClientRect();
    return { wedge: { x: box.left + sbGeom.cx + Math.cos(m) * r, y: box.top + sbGeom.cy + Math.sin(m) * r }, hub: { x: box.left + sbGeom.cx, y: box.top + sbGeom.cy } };
  });
  await page.mouse.click(points.wedge.x, points.wedge.y);
  await untilCrumbs(page, [root, 'photos', 'deep']);
  await page.waitForFunction(() => animRAF === null);
  await page.mouse.click(points.hub.x, points.hub.y);
  await untilCrumbs(page, [root, 'photos']);

  // A resize draws only the tree of the folder shown: after a drill whose tree didn't come, the
  // photos tree is not drawn over the deep folder's list. The photos tree is drawn first: the
  // trail shows photos as soon as its listing is in, while its tree may still be on its way.
  await page.waitForFunction(() => sbTreeFor === currentListing && animRAF === null);
  await page.evaluate(() => {
    window.drawnTrees = [];
    const draw = drawSunburst;
    window.drawSunburst = (animate) => { window.drawnTrees.push(sbTree.frn); draw(animate); };
  });
  const isTree = (url) => url.pathname === '/invoke/dir_tree';
  await page.route(isTree, (route) => route.fulfill({ status: 500, body: 'superseded' }));
  await drillRow(page, 'deep', [root, 'photos', 'deep']);
  await page.setViewportSize({ width: 1300, height: 1000 });
  await page.unroute(isTree);
  await page.setViewportSize({ width: 1400, height: 1000 });
  const deepFrn = await page.evaluate(() => currentListing.frn);
  await until(() => page.evaluate(() => window.drawnTrees), (trees) => trees.includes(deepFrn), 'the deep folder\'s tree drawn');
  assert.deepEqual([...new Set(await page.evaluate(() => window.drawnTrees))], [deepFrn], 'no other folder\'s tree is drawn');
  await page.locator('#upBtn').click();
  await untilCrumbs(page, [root, 'photos']);
  await page.locator('#lblCall').click();
  await page.locator('#tmBtn').click();
});

pageTest('quick drills end on the second, the age band sends one listing, age colours', async (session) => {
  const root = path.join(session.dirs.base, 'aged');
  // Folders whose files were last changed from hours to years ago.
  const ages = { today: 0.2, week: 7, month: 30, season: 100, year: 365, ancient: 2000 };
  const home = {};
  Object.keys(ages).forEach((folder, i) => {
    home[folder] = {};
    for (let f = 0; f < 3; f += 1) home[folder][`${folder}-${f}.bin`] = blob((6 - i + f * 2) * 8 * KB);
  });
  home['loose.txt'] = blob(16 * KB);
  const counts = await makeTree(root, { home });
  const now = Date.now();
  for (const [folder, days] of Object.entries(ages)) {
    for (let f = 0; f < 3; f += 1) {
      const when = new Date(now - (days + f) * DAY);
      await utimes(path.join(root, 'home', folder, `${folder}-${f}.bin`), when, when);
    }
  }
  await waitForStartup(session);
  const { page } = session;
  await page.setViewportSize({ width: 1400, height: 1000 });
  await openLocation(session, root, counts);
  await drillRow(page, 'home', [root, 'home']);

  // Two drills before either answer: the trail ends on the second.
  const held = await holdReplies(page, 'list_dir');
  await page.locator('#children .row.dir', { hasText: 'month' }).click();
  await page.locator('#children .row.dir', { hasText: 'year' }).click();
  held.release();
  await untilCrumbs(page, [root, 'home', 'year']);
  assert.deepEqual((await listRows(page)).map((row) => row.name), ['year-2.bin', 'year-1.bin', 'year-0.bin']);
  await page.locator('#upBtn').click();
  await untilCrumbs(page, [root, 'home']);

  // Age colours: every tile by its newest time.
  await page.locator('#colAge').click();
  await until(() => page.evaluate(() => colorMode === 'age' && currentListing.items.every((item) => item.mtime_ms > 0)), Boolean, 'a listing with ages');
  await page.waitForFunction(() => animRAF === null);
  await screenshot(page, 'age-colours');

  // Dragging the newer-edge handle across the track: one listing, 180 ms after the handle
  // stopped. The page's clock stands still during the drag and moves only as the test says, so
  // however slowly a busy machine delivers the moves, no pause comes between them.
  const listings = await recordListings(page);
  await page.clock.install();
  await page.clock.pauseAt(Date.now() + 1000);
  const box = await page.locator('#ageMin').boundingBox();
  await page.mouse.move(box.x + 7, box.y + box.height / 2);
  await page.mouse.down();
  for (let step = 1; step <= 20; step += 1) {
    await page.clock.runFor(step % 2 ? 179 : 20);  // every pause shorter than the page waits for
    await page.mouse.move(box.x + 7 + step * 5, box.y + box.height / 2);
  }
  await page.mouse.up();
  await page.clock.runFor(179);
  assert.deepEqual(await listings(), [], 'no listing while the handle moves, nor before it has rested 180 ms');
  await page.clock.runFor(1);
  const sent = await listings();
  await page.clock.resume();
  assert.equal(sent.length, 1, `one listing after the drag, not ${sent.length}`);
  assert.ok(sent[0].olderDays > 0 && sent[0].youngerDays === undefined, JSON.stringify(sent[0]));
  await untilMatch(() => page.locator('#reclaimMeta').innerText(), / reclaimable here$/, 'the reclaimable note');
  assert.equal((await listings()).length, 1, 'no more listings');
  assert.match(await page.locator('#ageSliderVal').innerText(), /^older than \d+(d|mo|\.\dy|y)$/);
  assert.ok(await page.locator('#reclaimBar').evaluate((bar) => bar.classList.contains('active')));

  // A listing that fails for any reason but a newer navigation ends the busy state and says why.
  await page.route((url) => url.pathname === '/invoke/list_dir', (route) => route.fulfill({ status: 500, body: 'volume not scanned' }));
  await page.locator('#children .row.dir').first().click();
  await untilMatch(() => page.locator('#spaceMeta').innerText(), /^volume not scanned$/, 'the failure in the toolbar');
  assert.ok(!(await page.locator('#spaceBusy').isVisible()), 'the busy pill is off');
  assert.deepEqual(await crumbTexts(page), [root, 'home'], 'the trail stays');
});

pageTest('the go-to box jumps to folders and refuses files and unknown paths; Explore asks for one tree', async (session) => {
  const root = path.join(session.dirs.base, 'goto');
  const counts = await makeTree(root, { outer: { inner: { 'file.txt': blob(8 * KB) } } });
  await waitForStartup(session);
  const { page } = session;
  await openLocation(session, root, counts);
  const field = page.locator('#gotoInput');
  const redBorder = () => field.evaluate((input) => input.classList.contains('bad'));

  // The red border lasts 2 s on the page's clock, which the test moves.
  await page.clock.install();
  await page.clock.pauseAt(Date.now() + 1000);
  for (const [typed, message] of [
    [path.join(root, 'outer/inner/file.txt'), 'that path is a file, not a folder'],
    [path.join(root, 'outer/missing'), 'folder not found in the index — it may have been deleted or moved'],
    ['/nowhere/at/all', "that path isn't inside any scanned location"],
  ]) {
    await field.fill(typed);
    await field.press('Enter');
    await until(() => field.getAttribute('title'), (title) => title === message, `the message for ${typed}`);
    assert.ok(await redBorder(), 'a red border');
    assert.deepEqual(await crumbTexts(page), [root], 'the view stays where it was');
    await page.clock.runFor(1999);
    assert.ok(await redBorder(), 'the red border for 2 s');
    await page.clock.runFor(1);
    assert.ok(!(await redBorder()), 'no red border after 2 s');
    assert.equal(await field.getAttribute('title'), message, 'the message stays in the tooltip');
  }
  await page.clock.resume();
  // A jump from the Search tab switches the location first and then reveals the view, so the
  // sunburst fetches the tree of the new folder only.
  await page.locator('#sbBtn').click();
  await page.waitForFunction(() => spaceView === 'sunburst' && sbTreeFor === currentListing && animRAF === null);
  const trees = [];
  const listings = [];
  page.on('request', (request) => {
    const name = new URL(request.url()).pathname;
    if (name === '/invoke/dir_tree') trees.push(request.postDataJSON().frn);
    if (name === '/invoke/list_dir') listings.push(request.postDataJSON());
  });
  await page.locator('#tabs .tab', { hasText: 'Search' }).click();
  await page.evaluate((target) => jumpToFolder(target), path.join(root, 'outer/inner'));
  await untilCrumbs(page, [root, 'outer', 'inner']);
  assert.deepEqual((await listRows(page)).map((row) => row.name), ['file.txt']);
  const innerFrn = await page.evaluate(() => currentListing.frn);
  await until(() => Promise.resolve(trees), (list) => list.length > 0, 'the tree request');
  await page.waitForFunction(() => animRAF === null);
  assert.deepEqual(trees, [innerFrn], 'one tree, of the folder jumped to');
  assert.deepEqual(listings.map((args) => [args.frn, typeof args.gen]), [[innerFrn, 'number']],
                   'the folder is listed once, under a generation of its own');

  // "Explore" on another location's card reveals the tab before that location's listing is in:
  // the old listing is not drawn again, and only the tree of the new root is asked for.
  trees.length = 0;
  await cardOf(page, session.seedRoot).getByRole('button', { name: 'Explore' }).click();
  await untilCrumbs(page, [session.seedRoot]);
  await page.waitForFunction(() => sbTreeFor === currentListing && animRAF === null);
  assert.equal(trees.length, 1, 'one tree, of the location opened');
  await page.locator('#tmBtn').click();
});

pageTest('a file deleted on disk leaves the list and the treemap at the next refresh; the largest files', async (session) => {
  const root = path.join(session.dirs.base, 'live');
  const counts = await makeTree(root, { data: { 'keep.bin': blob(64 * KB), 'gone.bin': blob(32 * KB) } });
  await waitForStartup(session);
  const { page } = session;
  await openLocation(session, root, counts);
  await drillRow(page, 'data', [root, 'data']);
  const tileNames = () => page.evaluate(() => tiles.map((tile) => tile.item.name));
  await until(tileNames, (names) => names.includes('gone.bin'), 'a tile for the file');
  await untilFollowed(session, root);
  await unlink(path.join(root, 'data/gone.bin'));
  await untilMatch(() => statsOf(cardOf(page, root)), / changes? applied$/, 'the live update');
  await page.locator('#crumbs .crumb').last().click();
  await until(async () => (await listRows(page)).map((row) => row.name).includes('gone.bin'), (shown) => !shown, 'the list without the file');
  assert.ok(!(await tileNames()).includes('gone.bin'), 'no tile for the deleted file');
  assert.ok((await tileNames()).includes('keep.bin'));

  // The largest files of the location: each row names the file, then its folder, and acts on its
  // full path; the map shows the same files; any navigation ends the list.
  await page.locator('#topBtn').click();
  await untilMatch(() => page.locator('#spaceMeta').innerText(), /^Top 100 largest files$/, 'the largest-files list');
  const keep = path.join(root, 'data/keep.bin');
  const topRows = await page.locator('#children .row').evaluateAll((rows) => rows.map((row) => ({
    file: row.querySelector('.nm').firstChild.textContent, folder: row.querySelector('.nm .where').textContent,
    path: row.dataset.path, tip: row.title,
  })));
  assert.deepEqual(topRows, [{ file: '\u{1F4C4} keep.bin', folder: path.join(root, 'data'), path: keep, tip: keep }]);
  assert.ok(await page.locator('#topBtn').evaluate((button) => button.classList.contains('on')));
  const topTiles = await until(() => page.evaluate(() => tiles.map((tile) => [tile.item.name, tile.item.path])),
    (list) => list.length === 1 && list[0][0] === 'keep.bin', 'the map of the largest files');
  assert.deepEqual(topTiles, [['keep.bin', keep]]);
  await page.waitForFunction(() => animRAF === null);
  await screenshot(page, 'top-files');
  await page.locator('#crumbs .crumb').last().click();
  await until(async () => (await listRows(page)).map((row) => row.name), (names) => names.join() === 'keep.bin', 'the folder again');
  assert.ok(!(await page.locator('#topBtn').evaluate((button) => button.classList.contains('on'))));
});

// A navigation shows what the index holds then: the first view of the tab (whose listing the page
// asked for when the location came in, before the file was written) and the view after a visit to
// the Search tab. Both wait for the card to tell of the change, so the index holds it by then.
pageTest('the first view and the view after the Search tab show the sizes the index holds now', async (session) => {
  const MB = 1024 * KB;
  await waitForStartup(session);
  const { page } = session;
  await page.setViewportSize({ width: 1400, height: 1000 });
  const root = session.seedRoot;
  const card = cardOf(page, root);
  await untilFollowed(session, root);
  const big = path.join(root, 'big.bin');
  const bigRow = async () => ({ name: 'big.bin', size: human(await allocOf(big)) });
  const untilBigShows = async (want, what) =>
    until(async () => (await listRows(page))[0], (row) => row?.name === want.name && row.size === want.size, what);

  await writeFile(big, Buffer.alloc(50 * MB, 1));
  await untilMatch(() => statsOf(card), /^2 files · 0 folders, 50\.0 MB\n/, 'the new file in the index');
  await page.locator('#tabs .tab', { hasText: 'Disk Space' }).click();
  await untilBigShows(await bigRow(), 'the new file in the first view');

  await page.locator('#tabs .tab', { hasText: 'Search' }).click();
  await writeFile(big, Buffer.alloc(20 * MB, 2), { flag: 'a' });
  await untilMatch(() => statsOf(card), /^2 files · 0 folders, 70\.0 MB\n/, 'the grown file in the index');
  await page.locator('#tabs .tab', { hasText: 'Disk Space' }).click();
  const grown = await bigRow();
  assert.equal(grown.size, '70.0 MB');
  await untilBigShows(grown, 'the grown file after the Search tab');
  await page.waitForFunction(() => animRAF === null);
  await screenshot(page, 'back-from-search');
});

pageTest('forgetting the location shown empties the view, and its listing on the way stays out', async (session) => {
  const root = path.join(session.dirs.base, 'forgotten');
  const counts = await makeTree(root, { outer: { inner: { 'file.txt': blob(11 * 1024 * KB) } } });
  await waitForStartup(session);
  const { page } = session;
  await openLocation(session, root, counts);
  await drillRow(page, 'outer', [root, 'outer']);
  // With a reclaim filter on, the note beside the view says what the folder would free.
  await page.locator('#reclaimSize').selectOption('10485760');
  await untilMatch(() => page.locator('#reclaimMeta').innerText(), /^11\.0 MB reclaimable here$/, 'the reclaimable note');
  const listings = await watchCalls(page, 'list_dir');
  const held = await holdReplies(page, 'list_dir');
  await page.locator('#children .row.dir').first().click();
  await page.locator('#topBtn').click();
  await untilMatch(() => page.locator('#spaceMeta').innerText(), /^Top 100 largest files$/, 'the largest-files list');

  await cardOf(page, root).getByRole('button', { name: '✕' }).click();
  await until(() => cardOf(page, root).count(), (n) => n === 0, 'the forgotten card to go');
  held.release();
  await listings.settled();
  assert.equal(await page.locator('#crumbs').innerText(), 'Scan a drive or share, then explore its space here.');
  assert.equal(await page.locator('#children .row').count(), 0, 'the late listing is not shown');
  assert.ok(await page.locator('#upBtn').isDisabled(), 'nothing to go up to');
  assert.ok(!(await page.locator('#topBtn').evaluate((button) => button.classList.contains('on'))), 'Top 100 files unlit');
  assert.equal(await page.locator('#reclaimMeta').innerText(), '', 'no reclaimable note beside the empty view');
});

// Every page raises the program's one generation, and a page counts from 0 when it loads: a
// reload, or a second page, must still get its listings rather than "superseded".
pageTest('after a reload, and beside a second page, every navigation shows its listing', async (session) => {
  const root = path.join(session.dirs.base, 'generations');
  const counts = await makeTree(root, { north: { 'one.bin': blob(8 * KB) }, south: { 'two.bin': blob(4 * KB) } });
  await waitForStartup(session);
  const { page } = session;
  await openLocation(session, root, counts);
  // Six navigations: down and up again, back at the root.
  const wander = async (on) => {
    for (let step = 0; step < 6; step += 1) {
      if (step % 2 === 0) await drillRow(on, 'north', [root, 'north']);
      else {
        await on.locator('#upBtn').click();
        await untilCrumbs(on, [root]);
      }
    }
  };
  await wander(page);

  await page.reload();
  await waitForStartup(session);
  const superseded = [];
  page.on('response', async (response) => {
    if (new URL(response.url()).pathname === '/invoke/list_dir' && response.status() !== 200) superseded.push(await response.text());
  });
  await cardOf(page, root).getByRole('button', { name: 'Explore' }).click();
  await untilCrumbs(page, [root]);
  assert.deepEqual((await listRows(page)).map((row) => row.name), ['north', 'south'], 'Explore shows the listing at once');
  assert.deepEqual(superseded, [], 'no listing of the fresh page was given up');

  // A second page on the same program navigates further than this one ever did; this page's
  // next navigation still shows its folder.
  const second = await page.context().browser().newContext({ viewport: { width: 1400, height: 900 } });
  const other = await second.newPage();
  await other.goto(page.url());
  await cardOf(other, root).getByRole('button', { name: 'Explore' }).click();
  await untilCrumbs(other, [root]);
  await wander(other);
  await wander(other);
  await drillRow(page, 'south', [root, 'south']);
  assert.deepEqual((await listRows(page)).map((row) => row.name), ['two.bin']);
  await second.close();
});

pageTest('the map of a search result collapses to the deep folder and drills without commands', async (session) => {
  const root = path.join(session.dirs.base, 'mapped');
  const counts = await makeTree(root, {
    'top.txt': blob(4 * KB),
    a: { b: { c: { 'hit-one.log': blob(40 * KB), sub: { 'hit-two.log': blob(20 * KB) } } } },
  });
  await waitForStartup(session);
  const { page } = session;
  await openLocation(session, root, counts);
  // The seed location holds a match too; the map shows the location with most of the bytes.
  // The file arrives whole, by a rename: one change, so no later update refreshes the search
  // while its map is navigated.
  await untilFollowed(session, session.seedRoot);
  await writeFile(path.join(session.dirs.base, 'hit-seed.txt'), 'seed');
  await rename(path.join(session.dirs.base, 'hit-seed.txt'), path.join(session.seedRoot, 'hit-seed.txt'));
  await untilMatch(() => statsOf(cardOf(page, session.seedRoot)), /^2 files/, 'the seed location to see its new file');
  await page.locator('#tabs .tab', { hasText: 'Search' }).click();
  await page.locator('#query').fill('hit-');
  // The Search view's own search stores the result that the map shows.
  await untilMatch(() => page.locator('#searchMeta').innerText(), /^3 matches/, 'the search of the result to map');

  await page.evaluate(() => enterResultMap());
  const deep = path.join(root, 'a/b/c');
  await untilCrumbs(page, [deep]);
  assert.ok(await page.locator('#exitMapBtn').isVisible());
  assert.ok(!(await page.locator('#topBtn').isVisible()) && !(await page.locator('#reclaimBar').isVisible()));
  assert.equal(await page.locator('#spaceMeta').innerText(), `60.0 KB in matches · 2 files matching "hit-" in ${root}`);

  const commands = [];
  page.on('request', (request) => {
    const { pathname } = new URL(request.url());
    if (pathname.startsWith('/invoke/')) commands.push(pathname);
  });
  await drillRow(page, 'sub', [deep, 'sub']);
  assert.deepEqual((await listRows(page)).map((row) => row.name), ['hit-two.log']);
  await page.locator('#upBtn').click();
  await untilCrumbs(page, [deep]);
  await page.locator('#sbBtn').click();
  await until(() => page.evaluate(() => sbArcs.map((arc) => arc.path)), (paths) => paths.includes(path.join(deep, 'sub/hit-two.log')), 'the map as a sunburst');
  await page.locator('#tmBtn').click();
  assert.deepEqual(commands, [], 'the map is navigated from memory');

  await page.locator('#exitMapBtn').click();
  await untilCrumbs(page, [root]);
  assert.ok(!(await page.locator('#exitMapBtn').isVisible()));
});

// Where each control of the Disk Space toolbar is, by id (or text for the pairs' buttons).
const toolbarBoxes = (page) => page.locator('#spaceBar button, #spaceBar input, #spaceBar select').evaluateAll(
  (controls) => Object.fromEntries(controls.filter((control) => control.offsetParent !== null).map((control) => {
    const box = control.getBoundingClientRect();
    return [control.id || control.textContent, [box.left, box.top, box.width, box.height].map(Math.round)];
  })));

pageTest('the Disk Space toolbar holds still between the root, a subfolder and the largest files', async (session) => {
  const root = path.join(session.dirs.base, 'a-location-whose-root-has-a-rather-long-name-for-the-trail');
  const counts = await makeTree(root, sizedTree());
  await waitForStartup(session);
  const { page } = session;
  await page.setViewportSize({ width: 1100, height: 1000 });  // narrow enough for a bar that wraps to wrap
  await openLocation(session, root, counts);
  await page.waitForFunction(() => animRAF === null);
  const atRoot = await toolbarBoxes(page);
  await screenshot(page, 'toolbar-root');

  await drillRow(page, 'photos', [root, 'photos']);
  await drillRow(page, 'deep', [root, 'photos', 'deep']);
  await page.waitForFunction(() => animRAF === null);
  const below = await toolbarBoxes(page);
  await screenshot(page, 'toolbar-subfolder');
  assert.deepEqual(below, atRoot, 'every control stays where it was at the root');

  await page.locator('#topBtn').click();
  await untilMatch(() => page.locator('#spaceMeta').innerText(), /^Top 100 largest files$/, 'the largest-files list');
  assert.deepEqual(await toolbarBoxes(page), atRoot, 'and with the largest files listed');
  await page.locator('#sbBtn').click();
  await page.waitForFunction(() => spaceView === 'sunburst' && animRAF === null);
  assert.deepEqual(await toolbarBoxes(page), atRoot, 'and in the sunburst');
});
