// The folder audit panel, opened from the context menu of a folder in the search results: a
// folder whose files all have copies elsewhere gets the safe verdict, one with a file of its own
// the unsafe verdict with the file listed, and "Collect safe files" puts exactly the files with
// verified copies into the Collector.
import assert from 'node:assert/strict';
import { readFile, rm } from 'node:fs/promises';
import path from 'node:path';

import { until, untilMatch } from './support/main_page.mjs';
import { pageValue, scanFixture, screenshot, search } from './support/search_page.mjs';
import { pageTest } from './support/session.mjs';

function fixture() {
  return {
    keep: { 'a.txt': 'alpha', sub: { 'b.txt': 'bravo' }, 'empty.txt': '' },
    mixed: { 'a.txt': 'alpha', 'only.txt': 'only here', 'b.txt': 'BRAVO' },
    copies: { 'a.txt': 'alpha', 'B.TXT': 'bravo' },
  };
}

// Searches for the folder's name and chooses "Check duplicated elsewhere…" on its row.
async function auditFromMenu(page, folder) {
  await search(page, path.basename(folder));
  const row = page.locator(`#spacer .hit.dir[data-path="${folder}"]`);
  await row.click({ button: 'right' });
  const entry = page.locator('#ctxmenu #ctxAudit');
  assert.equal(await entry.isVisible(), true, 'the audit entry is offered for a folder');
  await entry.click();
  assert.equal(await page.locator('#ctxmenu').isVisible(), false, 'the menu closes');
  return untilMatch(() => page.locator('#apProg').innerText(), /^checked [\d,]+ files in \d+\.\d s$/, 'the audit to finish');
}

const verdict = (page) => page.locator('#apVerdict');

// The Collector's entries: path, size, kind, and which view vouched for them.
const kCollected = '[...collector].map(([p, e]) => [p, { size: e.size, is_dir: e.is_dir, from: e.origin?.kind }])';

pageTest('a folder whose files all have copies is safe, and the folder goes to the Collector', async (session) => {
  const root = await scanFixture(session, fixture());
  const { page } = session;
  const keep = path.join(root, 'keep');
  await auditFromMenu(page, keep);

  assert.equal(await page.locator('#apPath').innerText(), keep);
  assert.equal(await verdict(page).innerText(), '✓ Safe to delete — all 3 files (10 B) have verified copies elsewhere');
  assert.equal(await verdict(page).getAttribute('class'), 'good');
  assert.equal(await page.locator('#apList').innerText(), '');
  assert.equal(await page.locator('#apCancel').isVisible(), false);
  assert.equal(await page.locator('#apCollectSafe').innerText(), 'Collect 3 safe files (10 B)');
  await screenshot(page, 'audit-safe.png');

  await page.locator('#apCollect').click();
  assert.equal(await page.locator('#apCollect').innerText(), 'Added to Collector ✓');
  assert.deepEqual(await pageValue(page, kCollected), [[keep, { size: 10, is_dir: true, from: 'audit' }]]);
});

pageTest('a folder with a file of its own is not safe, and only the verified files are collected', async (session) => {
  const root = await scanFixture(session, fixture());
  const { page } = session;
  const mixed = path.join(root, 'mixed');
  await auditFromMenu(page, mixed);

  assert.equal(await verdict(page).innerText(),
    '⚠ Not safe to delete — 2 of 3 files have no verified copy elsewhere. Covered: 1 verified duplicates.');
  assert.equal(await verdict(page).getAttribute('class'), 'warn');
  assert.deepEqual(await page.locator('#apList > div').allInnerTexts(), [
    'Only exists here — move or copy these first (1):', path.join(mixed, 'only.txt'),
    'Same name elsewhere but DIFFERENT content — check before deleting (1):', path.join(mixed, 'b.txt'),
  ]);
  assert.equal(await page.locator('#apCollect').isVisible(), false, 'the folder is not offered');
  await screenshot(page, 'audit-unsafe.png');

  await page.locator('#apCollectSafe').click();
  assert.equal(await page.locator('#apCollectSafe').innerText(), 'Added 1 ✓');
  assert.deepEqual(await pageValue(page, kCollected), [[path.join(mixed, 'a.txt'), { size: 5, is_dir: false, from: 'audit' }]]);
  assert.equal(await page.locator('#collectorBtn').innerText(), 'Collector (1) · 5 B');
});

pageTest('with dot files skipped the verdict names them, and the folder goes only after a confirmation', async (session) => {
  const tree = fixture();
  tree.keep['.hidden'] = 'dot';
  const root = await scanFixture(session, tree);
  const { page } = session;
  const keep = path.join(root, 'keep');
  await auditFromMenu(page, keep);  // "ignore .files" is checked at start

  assert.equal(await verdict(page).innerText(),
    '✓ All 3 checked files (10 B) have verified copies elsewhere — 1 dot file was not checked');
  // The session's page dismisses every dialog and records it as a problem: this one is expected.
  const { problems } = session.opened;
  await page.locator('#apCollect').click();
  const question = 'dialog (confirm): 1 dot file in this folder was not checked and will go to the Collector with the folder. Add the folder anyway?';
  await until(() => problems.includes(question), (seen) => seen, 'the confirmation');
  problems.splice(problems.indexOf(question), 1);
  assert.deepEqual(await pageValue(page, '[...collector.keys()]'), [], 'nothing collected when declined');
  await screenshot(page, 'audit-dotfiles.png');

  // Unchecking "ignore .files" audits again at once, now with the dot file (which has no copy).
  await page.locator('#apDots').uncheck();
  await untilMatch(() => verdict(page).innerText(), /^⚠ Not safe to delete — 1 of 4 files/, 'the audit with dot files');
  assert.deepEqual(await page.locator('#apList > div').allInnerTexts(),
    ['Only exists here — move or copy these first (1):', path.join(keep, '.hidden')]);
});

pageTest('a copy elsewhere that went after the audit keeps the folder and its files out of the Trash', async (session) => {
  const root = await scanFixture(session, fixture());
  const { page } = session;
  const keep = path.join(root, 'keep');
  await auditFromMenu(page, keep);
  await page.locator('#apCollect').click();
  await page.locator('#apCollectSafe').click();
  await page.locator('#apClose').click();
  // By another program, after the audit: both copies of a.txt elsewhere.
  for (const folder of ['copies', 'mixed']) await rm(path.join(root, folder, 'a.txt'));

  await page.locator('#collectorBtn').click();
  await page.locator('#cpDelete').click();
  await until(() => page.locator('#cmTitle').innerText(), (text) => !text.startsWith('Checking'), 'the check before the Trash');
  // a.txt has no copy left, so neither it nor its folder may go; the other two files still may.
  assert.equal(await page.locator('#cmTitle').innerText(), 'Move 2 items (5 B) to the Trash?');
  assert.equal(await page.locator('#cmBody .cmHeldHead').innerText(), '2 held back — they stay in the Collector:');
  await screenshot(page, 'audit-held-back.png');
  await page.locator('#cmOk').click();
  await until(() => page.locator('#confirmModal.open').count(), (n) => n === 0, 'the dialog to close');
  assert.equal(await readFile(path.join(keep, 'a.txt'), 'utf8'), 'alpha');
  assert.deepEqual(await pageValue(page, '[...collector.keys()]'), [keep, path.join(keep, 'a.txt')]);
});
