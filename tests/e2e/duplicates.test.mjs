// The Duplicates tab and the Collector: likely copies found by name and size, their default
// keepers, verification by content (identical, unique, unreadable), "Verify all" and its Stop,
// the keeper rules, and collected copies moved to the program's own Trash after the page's
// confirmation.
import assert from 'node:assert/strict';
import { mkdir, readdir, rm, stat, utimes } from 'node:fs/promises';
import path from 'node:path';

import { makeTree } from './support/fixture.mjs';
import { addByPath, cardOf, countsPattern, holdReplies, statsOf, until, untilMatch, waitForStartup } from './support/main_page.mjs';
import { artifactsDir, pageTest } from './support/session.mjs';

const kDay = 86_400_000;
const kBase = Date.UTC(2025, 2, 7, 9, 5);

// Pairs of likely copies: photos identical in content under names that differ in case, reports
// of one size that differ in content, three songs of which the last is the newest, and a file
// whose only namesake differs in size.
function fixture() {
  const photo = 'P'.repeat(3000);
  return {
    photos: { 'IMG_0001.JPG': photo, 'report.pdf': 'A'.repeat(1500), 'song.mp3': 'S'.repeat(800), 'lonely.txt': 'abc' },
    backup: { 'img_0001.jpg': photo, 'report.pdf': 'B'.repeat(1500), 'song.mp3': 'S'.repeat(800), 'lonely.txt': 'abcd' },
    music: { 'song.mp3': 'S'.repeat(800) },
  };
}

async function setTimes(root, times) {
  for (const [relative, ms] of Object.entries(times)) await utimes(path.join(root, relative), ms / 1000, ms / 1000);
}

async function indexFolder(session, root, counts) {
  await addByPath(session.page, root);
  await untilMatch(() => statsOf(cardOf(session.page, root)), countsPattern(counts), 'the folder indexed');
}

// Opens the Duplicates tab and scans with "any size".
async function findDuplicates(page) {
  await page.locator('#tabs .tab[data-view="dupes"]').click();
  await page.locator('#dupeMin').selectOption('1');
  await page.locator('#dupeGo').click();
  return untilMatch(() => page.locator('#dupeMeta').innerText(), /^[\d,]+ duplicate group\(s\) · /, 'the scan summary');
}

const groupOf = (page, name) => page.locator('.dgroup').filter({ has: page.locator('.dgname', { hasText: name }) });

// The rows of a group: path, checked, badge, in row order.
async function rowsOf(group) {
  return group.locator('.dgfile').evaluateAll((rows) => rows.map((row) => ({
    path: row.querySelector('.dgpath').textContent,
    checked: row.querySelector('input').checked,
    badge: row.querySelector('.hashtag').textContent,
  })));
}

async function openGroup(page, name) {
  const group = groupOf(page, name);
  if (!(await group.getAttribute('class')).includes('open')) await group.locator('.dghead').click();
  return group;
}

async function trashedNames(session) {
  return readdir(path.join(session.dirs.home, '.local/share/Trash/files')).catch(() => []);
}

pageTest('duplicates are grouped with default keepers, verified by content, and collected copies go to the Trash', async (session) => {
  const root = path.join(session.dirs.base, 'pictures');
  const counts = await makeTree(root, fixture());
  await setTimes(root, {
    'photos/song.mp3': kBase, 'backup/song.mp3': kBase + kDay, 'music/song.mp3': kBase + 2 * kDay,
    'photos/IMG_0001.JPG': kBase + 3 * kDay, 'backup/img_0001.jpg': kBase,
  });
  await waitForStartup(session);
  const { page } = session;
  await indexFolder(session, root, counts);

  const summary = await findDuplicates(page);
  assert.match(summary, /^3 duplicate group\(s\) · 6\.0 KB reclaimable · scanned 10 files in \d+\.\ds$/);
  // The group takes the name of its first member, either spelling of the photo.
  assert.deepEqual((await page.locator('.dgname').allInnerTexts()).map((name) => name.toLowerCase()), ['img_0001.jpg', 'song.mp3', 'report.pdf']);
  assert.equal(await groupOf(page, 'song.mp3').locator('.dgsize').innerText(), '800 B × 3');
  assert.equal(await groupOf(page, 'song.mp3').locator('.dgrecl').innerText(), '1.6 KB reclaimable');
  // Two locations (the seed and this folder): the scope chips show, both on.
  assert.deepEqual(await page.locator('#dupeScope .chip.on').allInnerTexts(), [session.seedRoot, root]);

  // The newest copy is kept; every other one starts checked.
  const songs = await openGroup(page, 'song.mp3');
  const byPath = Object.fromEntries((await rowsOf(songs)).map((row) => [row.path, row.checked]));
  assert.deepEqual(byPath, { [`${root}/photos/song.mp3`]: true, [`${root}/backup/song.mp3`]: true, [`${root}/music/song.mp3`]: false });
  assert.equal(await songs.locator('.dgdate').first().innerText() !== '', true, 'each copy shows its date');

  // Same size, different bytes: both unique, nothing checked.
  const reports = await openGroup(page, 'report.pdf');
  await reports.getByRole('button', { name: 'Verify by content' }).click();
  await until(() => reports.getByRole('button').first().innerText(), (text) => text === 'No real duplicates', 'the verdict');
  assert.deepEqual((await rowsOf(reports)).map((row) => [row.checked, row.badge]), [[false, '◆ unique'], [false, '◆ unique']]);

  // A copy that went after the scan is unreadable: unchecked, with the short reason and the full
  // message as its tooltip; the other two are identical and the newer of them is kept.
  await rm(path.join(root, 'photos/song.mp3'));
  await songs.getByRole('button', { name: 'Verify by content' }).click();
  await until(() => songs.getByRole('button').first().innerText(), (text) => text === 'Verified', 'the verdict');
  const verified = Object.fromEntries((await rowsOf(songs)).map((row) => [row.path, [row.checked, row.badge]]));
  assert.deepEqual(verified, {
    [`${root}/photos/song.mp3`]: [false, '⚠ file not found'],
    [`${root}/backup/song.mp3`]: [true, '✓ identical'],
    [`${root}/music/song.mp3`]: [false, '✓ identical'],
  });
  const missingBadge = songs.locator('.dgfile', { hasText: 'photos/song.mp3' }).locator('.hashtag');
  assert.equal(await missingBadge.getAttribute('title'), 'file not found — it may have moved since the scan');
  assert.match(await songs.getAttribute('class'), /\bverified\b.*\bhas-dups\b|\bhas-dups\b.*\bverified\b/);

  // "confirmed only" hides the group without real duplicates and the unverified one.
  await page.locator('#dupeOnly').check();
  assert.deepEqual(await page.locator('.dgroup:visible .dgname').allInnerTexts(), ['song.mp3']);
  await page.locator('#dupeOnly').uncheck();

  const photos = await openGroup(page, 'IMG_0001.JPG');
  await photos.getByRole('button', { name: 'Verify by content' }).click();
  await until(() => photos.getByRole('button').first().innerText(), (text) => text === 'Verified', 'the photo verdict');
  await mkdir(artifactsDir, { recursive: true });
  await page.screenshot({ path: path.join(artifactsDir, 'duplicates-tab.png') });

  // Collect the checked copies (the older photo and the older song) and confirm.
  await page.locator('#dupeCollectAll').click();
  assert.equal(await page.locator('#dupeCollectAll').innerText(), 'Added 2 ✓');
  assert.equal(await page.locator('#collectorBtn').innerText(), 'Collector (2) · 3.7 KB');
  await page.locator('#collectorBtn').click();
  assert.deepEqual(await page.locator('#cpList .cpName').allInnerTexts(),
                   [`📄 ${root}/backup/img_0001.jpg`, `📄 ${root}/backup/song.mp3`]);
  assert.equal(await page.locator('#cpTotal').innerText(), '2 item(s) · 3.7 KB');
  await page.locator('#cpDelete').click();
  assert.equal(await page.locator('#cmTitle').innerText(), 'Move 2 item(s) (3.7 KB) to the Trash?');
  assert.deepEqual(await page.locator('#cmBody .cmPath').allInnerTexts(), [`${root}/backup/img_0001.jpg`, `${root}/backup/song.mp3`]);
  await page.screenshot({ path: path.join(artifactsDir, 'collector-confirm.png') });
  await page.locator('#cmOk').click();

  await until(() => page.locator('#confirmModal.open').count(), (n) => n === 0, 'the dialog to close');
  assert.equal(await page.locator('#collectorBtn').innerText(), 'Collector');
  assert.equal(await page.locator('#collectorPanel.open').count(), 0, 'the panel closes');
  assert.deepEqual((await trashedNames(session)).sort(), ['img_0001.jpg', 'song.mp3']);
  await assert.rejects(stat(path.join(root, 'backup/song.mp3')), 'the file left its folder');

  // A new scan no longer finds what went: the photo has no copy left.
  await page.locator('#dupeGo').click();
  await untilMatch(() => page.locator('#dupeMeta').innerText(), /^[12] duplicate group\(s\) · /, 'the scan without the deleted copies');
  const listed = await page.locator('.dgpath').allInnerTexts();
  assert.ok(!listed.some((p) => p.includes('backup/img_0001.jpg') || p.includes('backup/song.mp3')), listed.join('\n'));
  assert.equal(await groupOf(page, 'IMG_0001.JPG').count(), 0);
});
