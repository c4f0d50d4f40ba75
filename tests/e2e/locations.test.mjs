// A location's life on the main page: added by pasting its path, scanned with progress on its
// card, kept current live, shown again after a reload and after a restart (from its cache), and
// forgotten.
import assert from 'node:assert/strict';
import { symlink, writeFile } from 'node:fs/promises';
import path from 'node:path';

import { makeTree, wideTree } from './support/fixture.mjs';
import {
  addByPath, cardOf, countsPattern, fmt, footerText, holdReplies, restoredLine, scannedLine, statsOf, until,
  untilFollowed, untilMatch, waitForStartup,
} from './support/main_page.mjs';
import { pageTest } from './support/session.mjs';

const kSeedEntries = 1;  // the seed location: one file
// A card held in its scan, without an estimate. The walk may be over by the time the card is
// looked at (a busy machine polls the page seldom): the finishing pass's progress is still that
// location's own.
const kScanProgress = /^(Scanning\.\.\. [\d,]+ entries found|Building search index\.\.\. [\d,]+ entries)$/;

pageTest('a pasted folder is scanned with progress, stays live, is listed after a reload and restored after a restart, then forgotten', async (session) => {
  const root = path.join(session.dirs.base, 'tree');
  const counts = await makeTree(root, wideTree());
  await waitForStartup(session);
  let { page } = session;

  const held = await holdReplies(page, 'scan_path');
  await addByPath(page, root);
  const card = cardOf(page, root);
  assert.equal(await page.locator('#pathInput').inputValue(), '', 'the field is emptied');
  await untilMatch(() => statsOf(card), kScanProgress, 'a first scan\'s progress');
  assert.ok(await card.getByRole('button', { name: 'Scan' }).isDisabled(), 'the scan button is disabled while scanning');
  assert.equal(await card.locator('.kind').innerText(), 'folder');
  assert.ok(await slidingBar(card), 'a first scan has no percent: the bar slides');
  held.release();

  const stats = await untilMatch(() => statsOf(card), countsPattern(counts), 'the counts of the scan');
  assert.match(stats, scannedLine);
  assert.match(stats, / ● live$/, 'a local folder is followed live');
  assert.ok(await card.getByRole('button', { name: 'Rescan' }).isEnabled());
  assert.ok(await card.getByRole('button', { name: 'Explore' }).isVisible());
  assert.equal(await card.getByRole('button', { name: '✕' }).getAttribute('title'), 'Remove from index (deletes its cache too)');
  const total = kSeedEntries + counts.files + counts.dirs;
  assert.equal(await footerText(page), `2 locations indexed — ${fmt(total)} files + folders in memory`);
  assert.equal(await page.locator('#query').getAttribute('placeholder'), 'Type to search...');
  assert.ok(await page.locator('#query').isEnabled());
  await checkScopeChips(page, [session.seedRoot, root]);
  await card.getByRole('button', { name: 'Explore' }).click();
  assert.equal(await page.locator('#tabs .active').innerText(), 'Disk Space', 'Explore opens the Disk Space view');
  await page.locator('#tabs').getByRole('button', { name: 'Search', exact: true }).click();

  // A file made now reaches the card through the live monitor.
  await untilFollowed(session, root);
  await writeFile(path.join(root, 'folder-0', 'new.txt'), 'new');
  const live = await untilMatch(() => statsOf(card), /\n● live — [\d,]+ changes? applied$/, 'a live update');
  assert.match(live, countsPattern({ files: counts.files + 1, dirs: counts.dirs }));
  await until(() => footerText(page), (text) => text.includes(`${fmt(total + 1)} files + folders`), 'the footer to count the new file');

  await page.reload();
  await waitForStartup(session);
  const listed = await untilMatch(() => statsOf(cardOf(page, root)), countsPattern({ files: counts.files + 1, dirs: counts.dirs }), 'the location after a reload');
  assert.match(listed, scannedLine, 'the index is the one scanned in this run');

  await session.restart();
  ({ page } = session);
  await waitForStartup(session);
  const restored = await untilMatch(() => statsOf(cardOf(page, root)), restoredLine, 'the location restored from its cache');
  assert.match(restored, countsPattern({ files: counts.files + 1, dirs: counts.dirs }));

  await cardOf(page, root).getByRole('button', { name: '✕' }).click();
  await until(() => cardOf(page, root).count(), (n) => n === 0, 'the forgotten card to go');
  assert.equal(await footerText(page), `1 location indexed — ${fmt(kSeedEntries)} files + folders in memory`);
  await page.reload();
  await waitForStartup(session);
  assert.equal(await cardOf(page, root).count(), 0, 'a forgotten location stays forgotten');
});

pageTest('two folders scan at once, each on its own card, and Rescan estimates against the index held', async (session) => {
  const roots = ['one', 'two'].map((name) => path.join(session.dirs.base, name));
  const counts = [];
  for (const root of roots) counts.push(await makeTree(root, wideTree()));
  await waitForStartup(session);
  const { page } = session;

  let held = await holdReplies(page, 'scan_path');
  for (const root of roots) await addByPath(page, root);
  for (const root of roots)
    await untilMatch(() => statsOf(cardOf(page, root)), kScanProgress, `the progress of ${root}`);
  held.release();
  for (const [i, root] of roots.entries())
    await untilMatch(() => statsOf(cardOf(page, root)), countsPattern(counts[i]), `the counts of ${root}`);

  // A file made since, once the card has shown it live: the rescan's card tells its progress alone.
  const card = cardOf(page, roots[0]);
  await untilFollowed(session, roots[0]);
  await writeFile(path.join(roots[0], 'more.txt'), 'more');
  await untilMatch(() => statsOf(card), /\n● live — [\d,]+ changes? applied$/, 'the live update of the new file');
  held = await holdReplies(page, 'scan_path');
  await card.getByRole('button', { name: 'Rescan' }).click();
  await untilMatch(() => statsOf(card), /^Scanning\.\.\. [\d,]+ entries found \(~\d+%( · about .+ left)?\)$/, 'the rescan\'s estimate');
  assert.equal(await slidingBar(card), false, 'an estimated percent fills the bar instead of sliding it');
  held.release();
  const stats = await untilMatch(() => statsOf(card), countsPattern({ files: counts[0].files + 1, dirs: counts[0].dirs }), 'the rescanned counts');
  assert.match(stats, scannedLine);
});

// True when something inside the card's statistics runs an endless CSS animation (the sliding bar).
function slidingBar(card) {
  return card.locator('.stats').evaluate((stats) =>
    stats.getAnimations({ subtree: true }).some((a) => a instanceof CSSAnimation && a.effect.getComputedTiming().iterations === Infinity));
}

// With two locations the "Search in:" row offers one chip per location, each on; a chip switches
// off and on again, but the last chip that is on stays on.
async function checkScopeChips(page, roots) {
  const row = page.locator('#scopeRow');
  const chips = () => row.getByRole('button').allInnerTexts();
  assert.ok(await row.isVisible(), 'two locations show the "Search in:" row');
  assert.deepEqual(await chips(), roots.map((root) => `✓ ${root}`));
  await row.getByRole('button', { name: `✓ ${roots[1]}` }).click();
  assert.deepEqual(await chips(), [`✓ ${roots[0]}`, roots[1]]);
  await row.getByRole('button', { name: `✓ ${roots[0]}` }).click();
  assert.deepEqual(await chips(), [`✓ ${roots[0]}`, roots[1]], 'the last location that is on stays on');
  await row.getByRole('button', { name: roots[1], exact: true }).click();
  assert.deepEqual(await chips(), roots.map((root) => `✓ ${root}`));
}

pageTest('a link to a folder is indexed as the folder itself, on the folder\'s card', async (session) => {
  const root = path.join(session.dirs.base, 'real');
  const counts = await makeTree(root, { 'a.txt': 'a', sub: { 'b.txt': 'b' } });
  const link = path.join(session.dirs.base, 'link');
  await symlink(root, link);
  await waitForStartup(session);
  const { page } = session;

  for (const spelling of [link, root, `${root}/sub/..`]) {
    await addByPath(page, spelling);
    await untilMatch(() => statsOf(cardOf(page, root)), countsPattern(counts), `the folder's card after adding ${spelling}`);
    await until(() => cardOf(page, spelling).count(), (n) => n === (spelling === root ? 1 : 0), `no card of ${spelling}`);
  }
  const total = kSeedEntries + counts.files + counts.dirs;
  assert.equal(await footerText(page), `2 locations indexed — ${fmt(total)} files + folders in memory`);
});

pageTest('a folder whose name ends in "\\" is added as itself, not as its look-alike without it', async (session) => {
  const lookAlike = path.join(session.dirs.base, 'data');
  const root = lookAlike + '\\';
  const counts = await makeTree(root, { 'a.txt': 'a' });
  await makeTree(lookAlike, { 'b.txt': 'b', 'c.txt': 'c' });
  await waitForStartup(session);
  const { page } = session;

  await addByPath(page, root);
  await untilMatch(() => statsOf(cardOf(page, root)), countsPattern(counts), 'the card of the folder named with "\\"');
  assert.equal(await cardOf(page, lookAlike).count(), 0, 'no card of the look-alike');
  assert.equal(await footerText(page), `2 locations indexed — ${fmt(kSeedEntries + counts.files + counts.dirs)} files + folders in memory`);
});
