// A photo whose name is not UTF-8 (the bytes "caf\xe9.jpg", as an old Latin-1 system wrote them)
// goes through every action that reads or moves files, as any other photo does: found by name,
// verified against its copy, found by what it holds, audited once, and moved to the Trash, which
// then holds it under its own bytes while the copy stays. The page shows the name with U+FFFD in
// place of the byte it cannot show, and sends back what it was given.
import assert from 'node:assert/strict';
import { mkdir, readdir, readFile, writeFile } from 'node:fs/promises';
import path from 'node:path';

import { addByPath, cardOf, countsPattern, statsOf, until, untilMatch, waitForStartup } from './support/main_page.mjs';
import { rowCells, screenshot, search, summaryText } from './support/search_page.mjs';
import { pageTest } from './support/session.mjs';

const kName = Buffer.from('caf\xe9.jpg', 'latin1');  // one byte 0xE9: not UTF-8
const kShown = 'caf\uFFFD.jpg';
const kContent = 'espresso crema '.repeat(100);

const bytesOf = (folder, name) => Buffer.concat([Buffer.from(`${folder}/`), name]);

// Lists the one duplicate group in the Duplicates tab, opens it and asks to verify it; answers the group.
async function verifyTheGroup(page) {
  await page.locator('#tabs .tab[data-view="dupes"]').click();
  await page.locator('#dupeMin').selectOption('1');
  await page.locator('#dupeGo').click();
  await untilMatch(() => page.locator('#dupeMeta').innerText(), /^1 duplicate group · /, 'the duplicate scan');
  const group = page.locator('.dgroup').first();
  await group.locator('.dghead').click();
  await group.getByRole('button', { name: 'Verify by content' }).click();
  // A tag reads "⏳ hashing…" while its file is read: only what follows is a verdict.
  await until(() => group.locator('.hashtag').allInnerTexts(),
    (tags) => tags.length === 2 && tags.every((t) => t !== '' && !t.startsWith('⏳')), 'both verdicts');
  return group;
}

async function namesIn(folder) {
  return (await readdir(folder, { encoding: 'buffer' }).catch(() => [])).map((name) => name.toString('latin1'));
}

pageTest('a name that is not UTF-8 is found, verified, searched inside, audited once and moved to the Trash', async (session) => {
  const root = path.join(session.dirs.base, 'latin');
  for (const folder of ['photos', 'backup']) {
    await mkdir(path.join(root, folder), { recursive: true });
    await writeFile(bytesOf(path.join(root, folder), kName), kContent);
  }
  await waitForStartup(session);
  const { page } = session;
  await addByPath(page, root);
  await untilMatch(() => statsOf(cardOf(page, root)), countsPattern({ files: 2, dirs: 2 }), 'the folder indexed');
  const photo = `${root}/photos/${kShown}`;
  const copy = `${root}/backup/${kShown}`;

  // Found by name.
  assert.match(await search(page, 'caf'), /^2 matches/);
  const listed = (await rowCells(page)).map((cells) => cells[2]).sort();
  assert.deepEqual(listed, [`📄 ${copy}`, `📄 ${photo}`]);
  await screenshot(page, 'name-bytes-search.png');

  // Found by what it holds.
  await page.locator('#contentText').fill('crema');
  await page.locator('#contentGo').click();
  await untilMatch(() => summaryText(page), /^2 files containing "crema" · scanned 2 in /, 'the content search');
  await page.locator('#contentClear').click();
  await untilMatch(() => summaryText(page), /^2 matches/, 'the name matches again');

  // Verified against its copy.
  const group = await verifyTheGroup(page);
  await until(() => group.getByRole('button').first().innerText(), (text) => text === 'Verified', 'the verdict');
  const badges = await group.locator('.dgfile').evaluateAll((rows) => rows.map((row) => [
    row.querySelector('.dgpath').textContent, row.querySelector('.hashtag').textContent]));
  assert.deepEqual(badges.sort(), [[copy, '✓ identical'], [photo, '✓ identical']]);
  await screenshot(page, 'name-bytes-verified.png');

  // Audited once: the indexed file and the one the listing finds on disk are the same file.
  await page.locator('#tabs .tab[data-view="search"]').click();
  await search(page, 'photos');
  await page.locator(`#spacer .hit.dir[data-path="${root}/photos"]`).click({ button: 'right' });
  await page.locator('#ctxmenu #ctxAudit').click();
  await untilMatch(() => page.locator('#apProg').innerText(), /^checked 1 files in \d+\.\d s$/, 'the audit');
  assert.match(await page.locator('#apVerdict').innerText(), /^✓ Safe to delete — all 1 files \(1\.5 KB\) have verified copies elsewhere$/);
  await screenshot(page, 'name-bytes-audit.png');

  // Moved to the Trash under its own bytes; the copy stays, and so does its row.
  await page.locator('#apCollectSafe').click();
  await page.locator('#apClose').click();
  await page.locator('#collectorBtn').click();
  await page.locator('#cpDelete').click();
  await until(() => page.locator('#cmTitle').innerText(), (text) => !text.startsWith('Checking'), 'the check before the Trash');
  assert.equal(await page.locator('#cmTitle').innerText(), 'Move 1 item (1.5 KB) to the Trash?');
  await page.locator('#cmOk').click();
  await until(() => page.locator('#confirmModal.open').count(), (n) => n === 0, 'the dialog to close');
  assert.deepEqual(await namesIn(path.join(root, 'photos')), []);
  assert.deepEqual(await namesIn(path.join(session.dirs.home, '.local/share/Trash/files')), [kName.toString('latin1')]);
  assert.equal(await readFile(bytesOf(path.join(root, 'backup'), kName), 'utf8'), kContent);
  assert.match(await search(page, 'caf'), /^1 match/);
  assert.deepEqual((await rowCells(page)).map((cells) => cells[2]), [`📄 ${copy}`]);
});

// Two names of one folder that differ only in bytes that are not UTF-8 read alike ("dup\uFFFD.jpg"):
// no action guesses which of them the user meant. Verifying names the reason for each, and a
// hand-picked move to the Trash is refused with it, both files staying on disk.
pageTest('two names that read alike are refused with the reason, and both files stay', async (session) => {
  const root = path.join(session.dirs.base, 'alike');
  await mkdir(root, { recursive: true });
  const names = [Buffer.from('dup\xff.jpg', 'latin1'), Buffer.from('dup\xfe.jpg', 'latin1')];
  await Promise.all(names.map((name, i) => writeFile(bytesOf(root, name), `${i}`.repeat(700))));
  await waitForStartup(session);
  const { page } = session;
  await addByPath(page, root);
  await untilMatch(() => statsOf(cardOf(page, root)), countsPattern({ files: 2, dirs: 0 }), 'the folder indexed');
  const shown = `${root}/dup\uFFFD.jpg`;
  const reason = 'several files here have names that are not valid UTF-8 and read alike; rename them to tell them apart';

  const group = await verifyTheGroup(page);
  assert.deepEqual(await group.locator('.hashtag').evaluateAll((tags) => tags.map((tag) => [tag.textContent, tag.title])),
    [['⚠ ambiguous name', `ambiguous name — ${reason}`], ['⚠ ambiguous name', `ambiguous name — ${reason}`]]);
  assert.equal(await group.locator('.dgfile input:checked').count(), 0, 'nothing is checked');

  await page.locator('#tabs .tab[data-view="search"]').click();
  assert.match(await search(page, 'dup'), /^2 matches/);
  await page.locator('#spacer .hit').first().click({ button: 'right' });
  await page.locator('#ctxmenu [data-act="collect"]').click();
  await page.locator('#collectorBtn').click();
  await page.locator('#cpDelete').click();
  await until(() => page.locator('#cmTitle').innerText(), (text) => !text.startsWith('Checking'), 'the check before the Trash');
  await page.locator('#cmOk').click();
  await untilMatch(() => page.locator('#cmBody').innerText(), /rename them to tell them apart/, 'the refusal');
  assert.equal(await page.locator('#cmBody .bad').innerText(), `could not move to Trash: cannot resolve "${shown}": ${reason}`);
  await screenshot(page, 'name-bytes-refused.png');
  assert.deepEqual((await namesIn(root)).sort(), names.map((name) => name.toString('latin1')).sort());
});
