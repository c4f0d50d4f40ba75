// The folder filter tree against the real program lists every subfolder of a folder, whatever
// the sizes of the folder's files: a folder of 450 files and one small subfolder shows that
// subfolder, by name beside its siblings, and it can be hidden from search results there.
// Leaves a screenshot of the tree.
import assert from 'node:assert/strict';

import { until, untilMatch } from './support/main_page.mjs';
import { scanFixture, screenshot, search, summaryText } from './support/search_page.mjs';
import { pageTest } from './support/session.mjs';

function crowdedTree() {
  const crowded = { small: { 'tiny-report.txt': 't' }, Archive: { 'old-report.txt': 'o' } };
  for (let i = 0; i < 450; i += 1) crowded[`large-${String(i).padStart(3, '0')}.bin`] = 'x'.repeat(9000);
  return { crowded };
}

pageTest('the folder filter tree shows a small subfolder of a folder of 450 larger files', async (session) => {
  const root = await scanFixture(session, crowdedTree());
  const { page } = session;
  await search(page, 'report');
  assert.match(await summaryText(page), /^2 matches/);
  await page.locator('#filterBtn').click();
  const tree = page.locator('#fpTree');
  const node = (name) => tree.locator('.tnode').filter({ has: page.locator('> .trow .tname', { hasText: new RegExp(`^(📁 )?${name.replace(/[/.]/g, '\\$&')}$`) }) });
  await node(root).locator('> .trow .tname').click();
  await until(() => node('crowded').count(), (n) => n === 1, 'the folder below the root');
  await node('crowded').locator('> .trow .tname').click();
  const kids = node('crowded').locator('> .kids > .tnode > .trow .tname');
  const names = await until(() => kids.allInnerTexts(), (texts) => texts.length > 0, 'the subfolders of the crowded folder');
  assert.deepEqual(names, ['📁 Archive', '📁 small'], 'every subfolder, by name');
  await screenshot(page, 'folder-tree-small-subfolder.png');

  await node('small').locator('> .trow .hidebtn').click();
  await untilMatch(() => summaryText(page), /^1 match /, 'the result without the hidden folder');
  assert.equal(await node('small').locator('> .trow .hidebtn').innerText(), 'show');
});
