// The Duplicates tab and the Collector: likely copies found by name and size, nothing checked
// until verification by content (identical, unique, unreadable) proves copies identical,
// "Verify all" and its Stop, the keeper rules, and collected copies moved to the program's own
// Trash after the page's confirmation.
import assert from 'node:assert/strict';
import { mkdir, readdir, rm, stat, truncate, utimes } from 'node:fs/promises';
import path from 'node:path';

import { makeTree } from './support/fixture.mjs';
import { addByPath, cardOf, countsPattern, holdReplies, holdRequests, statsOf, until, untilMatch, waitForStartup } from './support/main_page.mjs';
import { watchCalls } from './support/page_calls.mjs';
import { artifactsDir, pageTest } from './support/session.mjs';

// The confirmation hashes the collected copies again before it offers the move.
const untilChecked = (page) => until(() => page.locator('#cmTitle').innerText(), (text) => !text.startsWith('Checking'),
                                     'the check before the Trash');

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
  return untilMatch(() => page.locator('#dupeMeta').innerText(), /^[\d,]+ duplicate groups? · /, 'the scan summary');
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

pageTest('duplicates are grouped, checked only once verified identical, and collected copies go to the Trash', async (session) => {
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
  assert.match(summary, /^3 duplicate groups · 6\.0 KB reclaimable · scanned 10 files in \d+\.\ds$/);
  // The group takes the name of its first member, either spelling of the photo.
  assert.deepEqual((await page.locator('.dgname').allInnerTexts()).map((name) => name.toLowerCase()), ['img_0001.jpg', 'song.mp3', 'report.pdf']);
  assert.equal(await groupOf(page, 'song.mp3').locator('.dgsize').innerText(), '800 B × 3');
  assert.equal(await groupOf(page, 'song.mp3').locator('.dgrecl').innerText(), '1.6 KB reclaimable');
  // Two locations (the seed and this folder): the scope chips show, both on.
  assert.deepEqual(await page.locator('#dupeScope .chip.on').allInnerTexts(), [session.seedRoot, root]);

  // Same name and size is only a guess: nothing starts checked.
  const songs = await openGroup(page, 'song.mp3');
  const byPath = Object.fromEntries((await rowsOf(songs)).map((row) => [row.path, row.checked]));
  assert.deepEqual(byPath, { [`${root}/photos/song.mp3`]: false, [`${root}/backup/song.mp3`]: false, [`${root}/music/song.mp3`]: false });
  assert.equal(await songs.locator('.dgdate').first().innerText() !== '', true, 'each copy shows its date');

  // Same size, different bytes: both unique, nothing checked.
  const reports = await openGroup(page, 'report.pdf');
  await reports.getByRole('button', { name: 'Verify by content' }).click();
  await until(() => reports.getByRole('button').first().innerText(), (text) => text === 'No real duplicates', 'the verdict');
  assert.deepEqual((await rowsOf(reports)).map((row) => [row.checked, row.badge]), [[false, '◆ unique'], [false, '◆ unique']]);
  // It frees nothing: the head and the status line say so.
  assert.equal(await reports.locator('.dgrecl').innerText(), 'no real duplicates');
  assert.equal(await page.locator('#dupeMeta').innerText(),
               '2 duplicate groups · 4.5 KB reclaimable · 0 confirmed by content · 1 with no real duplicates');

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
  assert.equal(await page.locator('#dupeMeta').innerText(),
               '2 duplicate groups · 3.7 KB reclaimable · 2 confirmed by content · 1 with no real duplicates');
  await mkdir(artifactsDir, { recursive: true });
  await page.screenshot({ path: path.join(artifactsDir, 'duplicates-tab.png') });

  // Collect the checked copies (the older photo and the older song) and confirm.
  await page.locator('#dupeCollectAll').click();
  assert.equal(await page.locator('#dupeCollectAll').innerText(), 'Added 2 ✓');
  assert.equal(await page.locator('#collectorBtn').innerText(), 'Collector (2) · 3.7 KB');
  await page.locator('#collectorBtn').click();
  assert.deepEqual(await page.locator('#cpList .cpName').allInnerTexts(),
                   [`📄 ${root}/backup/img_0001.jpg`, `📄 ${root}/backup/song.mp3`]);
  assert.equal(await page.locator('#cpTotal').innerText(), '2 items · 3.7 KB');
  await page.locator('#cpDelete').click();
  await untilChecked(page);
  assert.equal(await page.locator('#cmTitle').innerText(), 'Move 2 items (3.7 KB) to the Trash?');
  assert.deepEqual(await page.locator('#cmBody .cmPath').allInnerTexts(), [`${root}/backup/img_0001.jpg`, `${root}/backup/song.mp3`]);
  await page.screenshot({ path: path.join(artifactsDir, 'collector-confirm.png') });
  await page.locator('#cmOk').click();

  await until(() => page.locator('#confirmModal.open').count(), (n) => n === 0, 'the dialog to close');
  assert.equal(await page.locator('#collectorBtn').innerText(), 'Collector');
  assert.equal(await page.locator('#collectorPanel.open').count(), 0, 'the panel closes');
  assert.deepEqual((await trashedNames(session)).sort(), ['img_0001.jpg', 'song.mp3']);
  // The photo group, left with one copy, goes; the songs keep the two still listed, of which the
  // one on disk has no twin left.
  assert.deepEqual(await page.locator('.dgname').allInnerTexts(), ['song.mp3', 'report.pdf']);
  // Copies of one name come in the index's row order, which equal names leave open.
  assert.deepEqual(Object.fromEntries((await rowsOf(songs)).map((row) => [row.path, row.badge])),
                   { [`${root}/music/song.mp3`]: '◆ unique', [`${root}/photos/song.mp3`]: '⚠ file not found' });
  assert.equal(await songs.locator('.dgrecl').innerText(), 'no real duplicates');
  assert.equal(await page.locator('#dupeMeta').innerText(),
               '2 moved to the Trash · 0 duplicate groups · 0 B reclaimable · 0 confirmed by content · 2 with no real duplicates');
  await assert.rejects(stat(path.join(root, 'backup/song.mp3')), 'the file left its folder');

  // A new scan no longer finds what went: the photo has no copy left.
  await page.locator('#dupeGo').click();
  await untilMatch(() => page.locator('#dupeMeta').innerText(), /^[12] duplicate groups? · /, 'the scan without the deleted copies');
  const listed = await page.locator('.dgpath').allInnerTexts();
  assert.ok(!listed.some((p) => p.includes('backup/img_0001.jpg') || p.includes('backup/song.mp3')), listed.join('\n'));
  assert.equal(await groupOf(page, 'IMG_0001.JPG').count(), 0);
});

// Three groups, each with one copy in each of two locations.
async function twoLocations(session) {
  const roots = ['alpha', 'beta'].map((name) => path.join(session.dirs.base, name));
  for (const [i, root] of roots.entries()) {
    const counts = await makeTree(root, { 'one.bin': 'x'.repeat(4000), 'two.bin': 'y'.repeat(3000), 'three.bin': 'z'.repeat(2000) });
    await setTimes(root, { 'one.bin': kBase + i, 'two.bin': kBase + i, 'three.bin': kBase - i });
    await indexFolder(session, root, counts);
  }
  return roots;
}

const invokeOnPage = (page, name, args) => page.evaluate(([n, a]) => window.__SHELL__.invoke(n, a), [name, args]);

pageTest('"Verify all" stops after the group in progress, and the keeper rules choose which copy stays', async (session) => {
  await waitForStartup(session);
  const { page } = session;
  const [alpha, beta] = await twoLocations(session);
  await findDuplicates(page);
  assert.deepEqual(await page.locator('.dgname').allInnerTexts(), ['one.bin', 'two.bin', 'three.bin']);

  const held = await holdReplies(page, 'hash_paths');
  await page.locator('#dupeVerifyAll').click();
  await until(() => page.locator('#dupeVerifyAll').innerText(), (text) => text === 'Stop', 'the running label');
  assert.equal(await page.locator('#dupeMeta').innerText(), 'verifying 0/6 files (0%) · 0 confirmed');
  assert.ok(await page.locator('#dupeProgress').isVisible(), 'the progress bar shows');
  assert.equal(await page.locator('.dgroup').first().locator('.hashtag').first().innerText(), '⏳ hashing…');
  await page.locator('.dgroup').first().locator('.dghead').click();
  await mkdir(artifactsDir, { recursive: true });
  await page.screenshot({ path: path.join(artifactsDir, 'duplicates-verify-all.png') });
  await page.locator('#dupeVerifyAll').click();  // Stop
  held.release();
  await untilMatch(() => page.locator('#dupeMeta').innerText(), /\(stopped\)$/, 'the stopped run');
  assert.equal(await page.locator('#dupeMeta').innerText(), 'verified 1 group · 1 with real duplicates · 8.8 KB reclaimable (stopped)');
  assert.equal(await page.locator('#dupeVerifyAll').innerText(), 'Verify all');
  assert.ok(!(await page.locator('#dupeProgress').isVisible()), 'the bar is hidden again');

  await page.locator('#dupeVerifyAll').click();
  await untilMatch(() => page.locator('#dupeMeta').innerText(), /^verified 2 group/, 'the rest verified');
  assert.equal(await page.locator('#dupeMeta').innerText(), 'verified 2 groups · 3 with real duplicates · 8.8 KB reclaimable');
  await page.locator('#dupeVerifyAll').click();
  assert.equal(await page.locator('#dupeMeta').innerText(), 'all groups already verified');

  // Nothing stored yet: "Select by rule" opens the panel, which lists every location by volume id.
  assert.match(await page.locator('#dupeRuleAll').getAttribute('title'), /^No keeper priority set yet/);
  await page.locator('#dupeRuleAll').click();
  assert.ok(await page.locator('#keeperPanel').isVisible());
  assert.match(await page.locator('#keeperBtn').getAttribute('class'), /\bon\b/);
  const ranks = () => page.locator('#kpList .kpRow').evaluateAll((rows) => rows.map((row) => [
    row.querySelector('.kpRank').textContent, row.querySelector('.kpRoot').textContent,
    ...[...row.querySelectorAll('button')].map((button) => button.disabled)]));
  assert.deepEqual(await ranks(), [
    ['1.', session.seedRoot, true, false], ['2.', alpha, false, false], ['3.', beta, false, true]]);
  assert.equal(await page.locator('#kpList .kpRoot').first().getAttribute('title'), 'Top priority — copies here survive');

  // beta above alpha, and the oldest copy within a location: stored whole. Two quick changes
  // are saved one after the other, so the older can never land last.
  let saves = 0;
  page.on('request', (request) => { if (new URL(request.url()).pathname === '/invoke/set_keeper_rules') saves += 1; });
  const heldSave = await holdRequests(page, 'set_keeper_rules');
  await page.locator('#kpList .kpRow').nth(2).getByRole('button', { name: '↑' }).click();
  await page.locator('#kpTiebreak').selectOption('oldest');
  await until(() => saves, (n) => n === 1, 'the first save');
  await page.evaluate(() => 0);
  assert.equal(saves, 1, 'the second save waits for the first');
  heldSave.release();
  await until(() => saves, (n) => n === 2, 'the second save');
  await until(() => invokeOnPage(page, 'get_keeper_rules'), (rules) => rules[1] === 'oldest', 'the stored rules');
  assert.deepEqual(await invokeOnPage(page, 'get_keeper_rules'), [[session.seedRoot, beta, alpha], 'oldest']);
  assert.deepEqual((await ranks()).map((row) => row[1]), [session.seedRoot, beta, alpha]);
  await page.locator('#kpClose').click();

  await page.locator('#dupeRuleAll').click();
  assert.equal(await page.locator('#dupeRuleAll').innerText(), `Selected 3 in 3 groups (keeping ${session.seedRoot}) ✓`);
  for (const name of ['one.bin', 'two.bin', 'three.bin']) {
    const rows = await rowsOf(groupOf(page, name));
    assert.deepEqual(Object.fromEntries(rows.map((row) => [row.path, row.checked])),
                     { [`${alpha}/${name}`]: true, [`${beta}/${name}`]: false }, name);
  }
  assert.match(await page.locator('#dupeRuleAll').getAttribute('title'),
               new RegExp(`^The rule: in every verified group, of each set of identical copies keep the one in ${session.seedRoot} ` +
                          `\\(then ${beta}, ${alpha}\\); same location → keep oldest; check the other identical copies\\. `));
});

pageTest('a new "Find duplicates" stops a running "Verify all", which then leaves the new list alone', async (session) => {
  await waitForStartup(session);
  const { page } = session;
  await twoLocations(session);
  await findDuplicates(page);
  const hashes = await watchCalls(page, 'hash_paths');

  const held = await holdReplies(page, 'hash_paths');
  await page.locator('#dupeVerifyAll').click();
  await until(() => page.locator('#dupeVerifyAll').innerText(), (text) => text === 'Stop', 'the running label');
  await page.locator('#dupeGo').click();
  const summary = await untilMatch(() => page.locator('#dupeMeta').innerText(), /^3 duplicate groups · /, 'the new scan');
  assert.equal(await page.locator('#dupeVerifyAll').innerText(), 'Verify all', 'the new list is not being verified');
  assert.ok(!(await page.locator('#dupeProgress').isVisible()), 'no progress bar for the new list');

  // The old run's answer arrives: it neither goes on to the next group nor writes its summary.
  held.release();
  await hashes.settled();
  assert.equal(await hashes.made(), 1);
  assert.equal(await page.locator('#dupeMeta').innerText(), summary);
  assert.equal(await page.locator('.dgroup.verified').count(), 0, 'the new groups are not marked');

  await page.locator('#dupeVerifyAll').click();
  await untilMatch(() => page.locator('#dupeMeta').innerText(), /^verified 3 groups · 3 with real duplicates/, 'a run of the new list');
});

pageTest('301 collected copies: the panel lists 300, the confirmation 12, and all 301 go to the Trash', async (session) => {
  const root = path.join(session.dirs.base, 'many');
  const tree = {};
  for (let folder = 0; folder < 44; folder += 1) {
    tree[`f${folder}`] = Object.fromEntries(Array.from({ length: 7 }, (_, n) => [`copy-${n}.bin`, 'c'.repeat(100 + n)]));
  }
  const counts = await makeTree(root, tree);
  await waitForStartup(session);
  const { page } = session;
  await indexFolder(session, root, counts);
  await findDuplicates(page);
  assert.equal(await page.locator('.dgroup').count(), 7);
  await page.locator('#dupeVerifyAll').click();
  await untilMatch(() => page.locator('#dupeMeta').innerText(), /^verified 7 group/, 'every group verified');

  await page.locator('#dupeCollectAll').click();
  assert.equal(await page.locator('#dupeCollectAll').innerText(), 'Added 301 ✓');
  await page.locator('#collectorBtn').click();
  assert.equal(await page.locator('#cpList .cpRow').count(), 300);
  assert.equal(await page.locator('#cpList .cpMore').innerText(), '…and 1 more (all 301 will be deleted)');
  assert.match(await page.locator('#cpTotal').innerText(), /^301 items · 30\.\d KB$/);

  await page.locator('#cpDelete').click();
  await untilChecked(page);
  assert.equal(await page.locator('#cmBody .cmPath').count(), 12);
  assert.equal(await page.locator('#cmBody .cmMore').innerText(), '…and 289 more');
  await page.locator('#cmOk').click();
  await until(() => page.locator('#confirmModal.open').count(), (n) => n === 0, 'the dialog to close');
  assert.equal((await trashedNames(session)).length, 301);
  assert.equal(await page.locator('#collectorBtn').innerText(), 'Collector');
  let left = 0;
  for (let folder = 0; folder < 44; folder += 1) left += (await readdir(path.join(root, `f${folder}`))).length;
  assert.equal(left, 7, 'one copy of each group stays');
});

pageTest('a copy that a store manages is tagged and never checked, by default or by verification', async (session) => {
  const root = path.join(session.dirs.base, 'games');
  const pak = 'G'.repeat(5000);
  const counts = await makeTree(root, {
    steamapps: { common: { Portal: { 'data.pak': pak } } }, backup: { 'data.pak': pak }, old: { 'data.pak': pak },
  });
  await setTimes(root, { 'steamapps/common/Portal/data.pak': kBase, 'backup/data.pak': kBase + kDay, 'old/data.pak': kBase + 2 * kDay });
  await waitForStartup(session);
  const { page } = session;
  await indexFolder(session, root, counts);
  await findDuplicates(page);
  const group = await openGroup(page, 'data.pak');
  assert.equal(await group.locator('.dgrecl').innerText(), '9.8 KB reclaimable', 'both free copies can go');
  const tag = group.locator('.dgfile .tag');
  assert.equal(await tag.innerText(), 'Steam · Portal');
  assert.match(await tag.getAttribute('title'), /Remove it through Steam instead\.$/);

  const checked = async () => Object.fromEntries((await rowsOf(group)).map((row) => [row.path.slice(root.length + 1), row.checked]));
  assert.deepEqual(await checked(), { 'steamapps/common/Portal/data.pak': false, 'backup/data.pak': false, 'old/data.pak': false },
                   'nothing is checked before verification');
  await group.getByRole('button', { name: 'Verify by content' }).click();
  await until(() => group.getByRole('button').first().innerText(), (text) => text === 'Verified', 'the verdict');
  assert.deepEqual(await checked(), { 'steamapps/common/Portal/data.pak': false, 'backup/data.pak': true, 'old/data.pak': false },
                   'the newest free copy is kept and the older store copy stays unchecked');
});

pageTest('empty subfolders are collected as folders of no size, and a folder without any says so', async (session) => {
  const root = path.join(session.dirs.base, 'tidy');
  const counts = await makeTree(root, { full: { 'keep.txt': 'keep' }, old: {}, nested: { deeper: {} } });
  await waitForStartup(session);
  const { page } = session;
  await indexFolder(session, root, counts);
  const button = page.locator('#collectorBtn');

  await page.evaluate((folder) => collectEmptyDirs(folder), path.join(root, 'full'));
  assert.equal(await button.innerText(), 'No empty folders');
  await until(() => button.innerText(), (text) => text === 'Collector', 'the button restored');
  assert.equal(await page.locator('#collectorPanel.open').count(), 0, 'the panel stays closed');

  await page.evaluate(() => collectEmptyDirs('/nowhere/at/all'));
  assert.equal(await button.innerText(), "that folder isn't in any scanned location");
  await until(() => button.innerText(), (text) => text === 'Collector', 'the button restored');

  await page.evaluate((folder) => collectEmptyDirs(folder), root);
  assert.ok(await page.locator('#collectorPanel').isVisible(), 'the panel opens');
  assert.match(await button.getAttribute('class'), /\bopen\b/);
  assert.equal(await button.innerText(), 'Collector (2) · 0 B');
  assert.deepEqual(await page.locator('#cpList .cpName').allInnerTexts(), [`📁 ${root}/nested`, `📁 ${root}/old`]);
  assert.deepEqual(await page.locator('#cpList .cpSize').allInnerTexts(), ['', '']);
  await page.locator('#cpDelete').click();
  await page.locator('#cmOk').click();
  await until(() => page.locator('#confirmModal.open').count(), (n) => n === 0, 'the dialog to close');
  assert.deepEqual((await trashedNames(session)).sort(), ['nested', 'old']);
  assert.deepEqual(await readdir(root), ['full']);
});

pageTest('a large copy being hashed shows how far its read has got', async (session) => {
  const root = path.join(session.dirs.base, 'videos');
  const counts = await makeTree(root, { a: { 'film.mkv': '' }, b: { 'film.mkv': '' } });
  for (const folder of ['a', 'b']) await truncate(path.join(root, folder, 'film.mkv'), 200 * 1024 * 1024);  // sparse
  await waitForStartup(session);
  const { page } = session;
  await indexFolder(session, root, counts);
  await findDuplicates(page);
  const group = await openGroup(page, 'film.mkv');

  const held = await holdReplies(page, 'hash_paths');
  await group.getByRole('button', { name: 'Verify by content' }).click();
  await until(async () => (await rowsOf(group)).map((row) => row.badge), (badges) => badges.every((b) => b === '⏳ hashing… 192 MB'),
              'the progress of both reads');
  held.release();
  await until(async () => (await rowsOf(group)).map((row) => row.badge), (badges) => badges.every((b) => b === '✓ identical'),
              'the verdict');
});
