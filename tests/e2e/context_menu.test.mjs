// The context menu of files and folders against the real program: its entries for a file row and
// a folder row, a menu that stays inside the window near a corner, the exact path on the
// clipboard, hiding a folder, collecting, double-click to open, the web view's own menu refused
// outside text fields, and the menu on the Disk Space map; Escape closes it, no tooltip shows over
// it, and a file no program opens is said so in the page. Calls of open_path and reveal_path are
// answered by the test (null, as the back end does once the desktop took the request, or the
// back end's message when no program can handle the file) so that no application starts;
// everything else reaches the program. Leaves screenshots of the menu and the notice.
import assert from 'node:assert/strict';
import path from 'node:path';

import { cardOf, until } from './support/main_page.mjs';
import { pageValue, recordCalls, scanFixture, screenshot, search } from './support/search_page.mjs';
import { pageTest } from './support/session.mjs';

const FOLDER = 'Fotos 2025 é';
const FILE = 'Ünïcode notes é ü.txt';

async function answerFileCommands(page) {
  for (const command of ['open_path', 'reveal_path']) {
    await page.route((address) => address.pathname === `/invoke/${command}`,
      (route) => route.fulfill({ status: 200, contentType: 'application/json', body: 'null' }));
  }
}

const menuEntries = (page) => page.locator('#ctxmenu > div').evaluateAll((entries) => entries
  .filter((entry) => entry.style.display !== 'none').map((entry) => entry.textContent));
const menuShown = (page) => page.locator('#ctxmenu').evaluate((menu) => menu.style.display !== 'none');
const row = (page, fullPath) => page.locator(`#spacer .hit[data-path="${fullPath}"]`);

async function searchedFixture(session) {
  const root = await scanFixture(session, { [FOLDER]: { [FILE]: 'hello', 'b.jpg': 'jpg' }, 'top.txt': 'top' });
  await answerFileCommands(session.page);
  await search(session.page, 'é');
  return root;
}

pageTest('a file row offers the four file entries and hiding its folder; a folder row all eight', async (session) => {
  const root = await searchedFixture(session);
  const { page } = session;
  const folder = path.join(root, FOLDER);
  const file = path.join(folder, FILE);

  await row(page, file).click({ button: 'right' });
  assert.deepEqual(await menuEntries(page),
    ['Open', 'Show in file manager', 'Copy path', 'Add to Collector', `Hide "${FOLDER}" from results`]);
  await screenshot(page, 'context-menu-file.png');
  await page.keyboard.press('Escape');
  assert.equal(await menuShown(page), false, 'Escape closes the menu');
  await row(page, file).click({ button: 'right' });
  await page.mouse.click(5, 5);
  assert.equal(await menuShown(page), false, 'a click outside closes the menu');

  await row(page, folder).click({ button: 'right' });
  assert.deepEqual(await menuEntries(page),
    ['Open', 'Show in file manager', 'Copy path', 'Add to Collector', 'Show in Disk Space',
     'Check duplicated elsewhere…', 'Collect empty subfolders…', `Hide "${FOLDER}" from results`]);
  assert.equal(await page.locator('#ctxExclude').getAttribute('data-folder'), folder);

  // A file right inside "/" has no folder name to hide; a folder's name ending in ":" is no folder to hide.
  const entriesFor = (args) => page.evaluate(([p, dir]) => {
    openCtxMenu(10, 10, p, dir, 0);
    return [...document.querySelectorAll('#ctxmenu > div')].filter((e) => e.style.display !== 'none').length;
  }, args);
  assert.equal(await entriesFor(['/vmlinuz', false]), 4);
  assert.equal(await entriesFor(['/mnt/c:', true]), 7);

  // Choosing an entry acts on the row the menu was opened on, then the menu closes.
  const reveals = recordCalls(page, 'reveal_path');
  await row(page, folder).click({ button: 'right' });
  await page.locator('#ctxmenu [data-act="reveal"]').click();
  await until(() => reveals.length, (n) => n === 1, 'the reveal call');
  assert.deepEqual(reveals, [{ path: folder }]);
  assert.equal(await menuShown(page), false);

  await row(page, file).click({ button: 'right' });
  await page.locator('#ctxmenu [data-act="collect"]').click();
  assert.match(await page.locator('#collectorBtn').innerText(), /^Collector \(1\) · 5 B$/);
});

pageTest('a right click near a corner keeps the menu 6 px inside the window', async (session) => {
  const root = await searchedFixture(session);
  const { page } = session;
  const viewport = page.viewportSize();
  const target = row(page, path.join(root, FOLDER));
  const box = await target.boundingBox();
  await target.click({ button: 'right', position: { x: box.width - 2, y: box.height / 2 } });
  let menu = await page.locator('#ctxmenu').boundingBox();
  assert.equal(Math.round(menu.x + menu.width), viewport.width - 6, 'moved left to end 6 px inside');

  await page.evaluate(([x, y, p]) => openCtxMenu(x, y, p, false, 3), [viewport.width - 1, viewport.height - 1, path.join(root, 'top.txt')]);
  menu = await page.locator('#ctxmenu').boundingBox();
  assert.equal(Math.round(menu.x + menu.width), viewport.width - 6);
  assert.equal(Math.round(menu.y + menu.height), viewport.height - 6, 'moved up to end 6 px inside');
});

pageTest('copy path puts the exact path on the clipboard; hiding the folder stores it and searches again', async (session) => {
  const root = await searchedFixture(session);
  const { page } = session;
  await page.context().grantPermissions(['clipboard-read', 'clipboard-write']);
  const file = path.join(root, FOLDER, FILE);
  await row(page, file).click({ button: 'right' });
  await page.locator('#ctxmenu [data-act="copy"]').click();
  assert.equal(await page.evaluate(() => navigator.clipboard.readText()), file);

  const excludes = recordCalls(page, 'add_exclude');
  const searches = recordCalls(page, 'search');
  await row(page, file).click({ button: 'right' });
  await page.locator('#ctxExclude').click();
  await until(() => page.locator('#exChips .exchip').count(), (n) => n === 1, 'the chip of the hidden folder');
  assert.deepEqual(excludes, [{ term: path.join(root, FOLDER) }]);
  await until(() => searches.length, (n) => n === 1, 'a new search');
  await until(() => row(page, file).count(), (n) => n === 0, 'the hidden folder\'s file gone from the list');
});

pageTest('double-click opens a row; the web view\'s menu is refused outside text fields only', async (session) => {
  const root = await searchedFixture(session);
  const { page } = session;
  const opens = recordCalls(page, 'open_path');
  await row(page, path.join(root, FOLDER)).dblclick();
  await until(() => opens.length, (n) => n === 1, 'the open call');
  assert.deepEqual(opens, [{ path: path.join(root, FOLDER) }], 'a folder of the results opens too');

  // dispatchEvent answers false when a handler prevented the default (the web view's own menu).
  const defaultKept = (selector) => page.locator(selector).evaluate((node) => {
    const { left, top } = node.getBoundingClientRect();
    return node.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: left + 2, clientY: top + 2 }));
  });
  assert.equal(await defaultKept('#query'), true, 'the query box keeps the editing menu');
  assert.equal(await defaultKept('#footer'), false);
  assert.equal(await defaultKept('#results'), false, 'empty space of the list: no menu of any kind');
  assert.equal(await pageValue(page, "document.getElementById('ctxmenu').style.display"), 'none');
});

pageTest('the Disk Space map offers the menu on a tile and nothing on the free-space and hidden-space tiles', async (session) => {
  const root = await scanFixture(session, { sub: { 'big.bin': 'x'.repeat(300 * 1024), 'small.bin': 'y'.repeat(100 * 1024) } });
  const { page } = session;
  // The fixture is a folder; its root is answered as the root of a file system four times its
  // size, half of it free, so that the map shows the disk's free and hidden space.
  await page.route((address) => address.pathname === '/invoke/list_dir', async (route) => {
    const response = await route.fetch();
    const listing = await response.json();
    if (listing.frn !== 5) return route.fulfill({ response });
    return route.fulfill({ response, json: { ...listing, capacity: listing.total * 4, free: listing.total * 2, fs_free: null } });
  });
  await cardOf(page, root).getByRole('button', { name: 'Explore' }).click();
  const shownAt = (folder) => until(() => pageValue(page, 'currentListing && currentListing.path'), (shown) => shown === folder, `the listing of ${folder}`);
  await shownAt(root);
  const canvas = await page.locator('#treemap').boundingBox();
  const rightClickTile = async (test) => {
    const at = await until(() => page.evaluate(`(() => {
      const tile = tiles.find(${test});
      return tile && {x: tile.x + tile.w / 2, y: tile.y + tile.h / 2};
    })()`), (tile) => tile != null, `the tile ${test}`);
    await page.mouse.click(canvas.x + at.x, canvas.y + at.y, { button: 'right' });
  };
  // At the location root the map shows the disk: free space and the rest of the disk are no items.
  for (const pseudo of ['(t) => t.item.free', '(t) => t.item.overhead']) {
    await rightClickTile(pseudo);
    assert.equal(await menuShown(page), false, pseudo);
  }
  await page.locator('#children .row.dir', { hasText: 'sub' }).click();
  await shownAt(path.join(root, 'sub'));
  // No tooltip over an open menu: the map's tooltip of the tile under the pointer is held back.
  const small = await page.evaluate(() => {
    const tile = tiles.find((t) => t.item.name === 'small.bin');
    return { x: tile.x + tile.w / 2, y: tile.y + tile.h / 2 };
  });
  await page.mouse.move(canvas.x + small.x, canvas.y + small.y);
  assert.match(await page.locator('#treemap').getAttribute('title'), /^small\.bin — /, 'the tooltip of the tile');
  await rightClickTile("(t) => t.item.name === 'small.bin'");
  assert.equal(await menuShown(page), true);
  await page.mouse.move(canvas.x + small.x + 3, canvas.y + small.y + 3);
  assert.equal(await page.locator('#treemap').getAttribute('title'), '', 'no tooltip while the menu is open');
  assert.deepEqual(await page.evaluate(() => [ctxPath, ctxIsDir]), [path.join(root, 'sub', 'small.bin'), false]);
  assert.deepEqual(await menuEntries(page), ['Open', 'Show in file manager', 'Copy path', 'Add to Collector', 'Hide "sub" from results']);
  await screenshot(page, 'context-menu-treemap.png');
});

pageTest('a folder\'s entries reach the other views: Disk Space opens at it, its empty subfolders go to the Collector', async (session) => {
  const root = await scanFixture(session, { Projekt: { 'plan.txt': 'plan', leer: {}, 'auch leer': {} } });
  const { page } = session;
  await search(page, 'Projekt');
  const folder = path.join(root, 'Projekt');
  await row(page, folder).click({ button: 'right' });
  await page.locator('#ctxEmpty').click();
  await until(() => page.locator('#collectorBtn').innerText(), (text) => /^Collector \(2\)/.test(text), 'the two empty folders collected');

  await row(page, folder).click({ button: 'right' });
  await page.locator('#ctxShowSpace').click();
  await until(() => pageValue(page, 'currentListing && currentListing.path'), (shown) => shown === folder, 'the Disk Space view at the folder');
  assert.equal(await page.locator('#view-space').evaluate((view) => view.classList.contains('active')), true);
});

pageTest('a file no program can open, or show, is said so in the page', async (session) => {
  const root = await scanFixture(session, { [FOLDER]: { [FILE]: 'hello', 'b.jpg': 'jpg' }, 'top.txt': 'top' });
  const { page } = session;
  const messages = {
    open_path: 'could not open: No application is registered as handling this file',
    reveal_path: 'could not show in the file manager: The specified location is not supported',
  };
  for (const [command, message] of Object.entries(messages)) {
    await page.route((address) => address.pathname === `/invoke/${command}`,
      (route) => route.fulfill({ status: 500, contentType: 'text/plain; charset=utf-8', body: message }));
  }
  await search(page, 'é');
  const file = path.join(root, FOLDER, FILE);
  const notice = page.locator('#notice');
  for (const [act, message] of [['open', messages.open_path], ['reveal', messages.reveal_path]]) {
    await row(page, file).click({ button: 'right' });
    await page.locator(`#ctxmenu [data-act="${act}"]`).click();
    await until(() => notice.isVisible(), (shown) => shown, `the notice of ${act}`);
    assert.equal(await notice.innerText(), message);
    if (act === 'open') await screenshot(page, 'context-menu-notice.png');
    await notice.click();
    assert.equal(await notice.isVisible(), false, 'a click puts the notice away');
  }
  await row(page, file).dblclick();
  await until(() => notice.innerText(), (text) => text === messages.open_path, 'the notice of a double-click');
});
