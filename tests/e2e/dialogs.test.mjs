// Escape against the real program: every dialog of the main page (the search settings, the folder
// filters, the keeper rules, the Collector, the folder audit, the context menu and the Move to
// Trash confirmation) closes on it as its own close or Cancel does, one dialog a press, the one
// on top first; with no dialog open the query box keeps its own Escape. Leaves a screenshot of the
// confirmation before the key.
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import path from 'node:path';

import { until } from './support/main_page.mjs';
import { scanFixture, screenshot, search } from './support/search_page.mjs';
import { pageTest } from './support/session.mjs';

const isOpen = (page, selector) => page.locator(selector).evaluate((node) => node.classList.contains('open'));
const menuShown = (page) => page.locator('#ctxmenu').evaluate((menu) => menu.style.display !== 'none');
const hitRow = (page, fullPath) => page.locator(`#spacer .hit[data-path="${fullPath}"]`);

async function menuEntry(page, fullPath, entry) {
  await hitRow(page, fullPath).click({ button: 'right' });
  await page.locator(`#ctxmenu ${entry}`).click();
}

// Each dialog: how the user opens it, and how the page tells it is open.
function dialogs(root) {
  const folder = path.join(root, 'box');
  return [
    { name: 'the search settings', open: (page) => page.locator('#cogBtn').click(), shown: (page) => isOpen(page, '#settingsPanel') },
    { name: 'the folder filters', open: (page) => page.locator('#filterBtn').click(), shown: (page) => isOpen(page, '#filterPanel') },
    { name: 'the Collector', open: (page) => page.locator('#collectorBtn').click(), shown: (page) => isOpen(page, '#collectorPanel') },
    { name: 'the folder audit', open: (page) => menuEntry(page, folder, '#ctxAudit'), shown: (page) => isOpen(page, '#auditPanel') },
    { name: 'the context menu', open: (page) => hitRow(page, folder).click({ button: 'right' }), shown: menuShown },
    {
      name: 'the keeper rules',
      open: async (page) => {
        await page.locator('.tab[data-view="dupes"]').click();
        await page.locator('#keeperBtn').click();
      },
      shown: (page) => isOpen(page, '#keeperPanel'),
    },
  ];
}

pageTest('Escape closes each dialog of the page as its close mark does', async (session) => {
  const root = await scanFixture(session, { box: { 'note.txt': 'note' } });
  const { page } = session;
  await search(page, 'box');
  for (const dialog of dialogs(root)) {
    await dialog.open(page);
    assert.equal(await dialog.shown(page), true, `${dialog.name} opens`);
    await page.keyboard.press('Escape');
    assert.equal(await dialog.shown(page), false, `Escape closes ${dialog.name}`);
  }
  await page.locator('.tab[data-view="search"]').click();
  assert.equal(await page.locator('#query').inputValue(), 'box', 'a dialog\'s Escape leaves the query alone');
  await page.locator('#query').press('Escape');
  assert.equal(await page.locator('#query').inputValue(), '', 'with no dialog open the query box empties on Escape');
});

pageTest('Escape cancels the Move to Trash confirmation and then closes the Collector below it', async (session) => {
  const root = await scanFixture(session, { box: { 'note.txt': 'note' } });
  const { page } = session;
  const file = path.join(root, 'box', 'note.txt');
  await search(page, 'note');
  await menuEntry(page, file, '[data-act="collect"]');
  await page.locator('#collectorBtn').click();
  await page.locator('#cpDelete').click();
  await until(() => page.locator('#cmTitle').innerText(), (text) => /^Move 1 item \(.+\) to the Trash\?$/.test(text), 'the question');
  await screenshot(page, 'dialogs-confirm.png');

  await page.keyboard.press('Escape');
  assert.equal(await isOpen(page, '#confirmModal'), false, 'the confirmation is cancelled');
  assert.equal(await isOpen(page, '#collectorPanel'), true, 'one press closes one dialog');
  assert.equal(await readFile(file, 'utf8'), 'note', 'nothing went to the Trash');
  assert.equal(await page.locator('#cpList .cpRow').count(), 1, 'the file stays in the Collector');

  await page.keyboard.press('Escape');
  assert.equal(await isOpen(page, '#collectorPanel'), false, 'the next press closes the Collector');
});
