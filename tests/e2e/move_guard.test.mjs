// What changes on disk between the confirmation's check and the click on "Move to Trash" never
// costs the last copy of anything: the back end checks every item again at the moment of its move
// and holds back what no longer holds. One table of such changes, each then a click, with every
// distinct content on disk at the click checked again afterwards. Also: a move whose reply never
// comes, and a location's root moved to the Trash.
import assert from 'node:assert/strict';
import { mkdir, readFile, readdir, rename, rm, symlink, utimes, writeFile } from 'node:fs/promises';
import path from 'node:path';

import { makeTree } from './support/fixture.mjs';
import { addByPath, cardOf, countsPattern, statsOf, until, untilMatch, waitForStartup } from './support/main_page.mjs';
import { search } from './support/search_page.mjs';
import { artifactsDir, pageTest } from './support/session.mjs';

const A = 'A'.repeat(3000);
const kBase = Date.UTC(2025, 4, 2, 8, 30) / 1000;

// A true pair: the default keeps the newer backup copy and collects the photo.
const PAIR = { photos: { 'IMG_0001.JPG': A }, backup: { 'IMG_0001.JPG': A } };

async function indexed(session, tree) {
  const root = path.join(session.dirs.base, 'guard');
  const counts = await makeTree(root, tree);
  for (const [relative, age] of [['photos/IMG_0001.JPG', 0], ['backup/IMG_0001.JPG', 1]]) {
    await utimes(path.join(root, relative), kBase + age * 86_400, kBase + age * 86_400).catch(() => {});
  }
  await waitForStartup(session);
  await addByPath(session.page, root);
  await untilMatch(() => statsOf(cardOf(session.page, root)), countsPattern(counts), 'the folder indexed');
  return root;
}

// Finds the duplicates on `page`, verifies them all and collects what the default checks.
async function collectDefault(page, { system = false } = {}) {
  await page.locator('#tabs .tab[data-view="dupes"]').click();
  await page.locator('#dupeMin').selectOption('1');
  if (system) await page.locator('#dupeSys').check();
  await page.locator('#dupeGo').click();
  await untilMatch(() => page.locator('#dupeMeta').innerText(), /duplicate groups? · |No duplicate/i, 'the scan summary');
  if ((await page.locator('.dgroup').count()) === 0) return;
  await page.locator('#dupeVerifyAll').click();
  await untilMatch(() => page.locator('#dupeMeta').innerText(), /^verified \d+ groups?/, 'every group verified');
  await page.locator('#dupeCollectAll').click();
}

// A folder whose one file has a copy elsewhere, audited from the search's context menu and
// collected.
const AUDITED = { keep: { 'a.txt': 'alpha' }, copies: { 'a.txt': 'alpha' } };
async function collectAudited(page, _options, root) {
  await search(page, 'keep');
  await page.locator(`#spacer .hit.dir[data-path="${path.join(root, 'keep')}"]`).click({ button: 'right' });
  await page.locator('#ctxmenu #ctxAudit').click();
  await untilMatch(() => page.locator('#apVerdict').innerText(), /^✓ Safe to delete/, 'the audit');
  await page.locator('#apCollect').click();
}

// Opens the confirmation and waits for the page's own check; answers its title.
async function askToTrash(page) {
  if (!(await page.locator('#collectorPanel').isVisible())) await page.locator('#collectorBtn').click();
  await page.locator('#cpDelete').click();
  return until(() => page.locator('#cmTitle').innerText(), (text) => !text.startsWith('Checking'), 'the check before the Trash');
}

// The distinct contents of the regular files below `root`, links not followed.
async function contentsOnDisk(root) {
  const found = new Set();
  for (const entry of await readdir(root, { recursive: true, withFileTypes: true })) {
    if (entry.isFile()) found.add(await readFile(path.join(entry.parentPath ?? entry.path, entry.name), 'utf8'));
  }
  return [...found].map((text) => text.slice(0, 12)).sort();
}

// A second tab collects the copy the first one keeps, and moves it to the Trash first.
async function secondTabTakesTheTwin(session, root) {
  const other = await session.opened.context.newPage();
  await other.goto(session.program.url);
  await untilMatch(() => statsOf(cardOf(other, root)), /^2 files · /, 'the second tab loaded');
  await other.locator('#tabs .tab[data-view="dupes"]').click();
  await other.locator('#dupeMin').selectOption('1');
  await other.locator('#dupeGo').click();
  await untilMatch(() => other.locator('#dupeMeta').innerText(), /^1 duplicate group · /, 'the scan in the second tab');
  await other.locator('#dupeVerifyAll').click();
  await untilMatch(() => other.locator('#dupeMeta').innerText(), /^verified 1 group/, 'the second tab verified');
  await other.locator('.dghead').click();
  // By hand, the other way round: keep the photo, take the backup.
  await other.locator('.dgfile', { hasText: 'photos/' }).locator('input').uncheck();
  await other.locator('.dgfile', { hasText: 'backup/' }).locator('input').check();
  await other.locator('.dgbtns button', { hasText: 'Add checked to Collector' }).click();
  assert.match(await askToTrash(other), /^Move 1 item /);
  await other.locator('#cmOk').click();
  await until(() => other.locator('#confirmModal.open').count(), (n) => n === 0, 'the second tab moved its copy');
  await other.close();
}

// Each: the fixture, how the page collects, what changes after the confirmation opened, and the
// reason the back end gives for what it holds back.
const CASES = [
  {
    name: 'the kept twin deleted', tree: PAIR, collect: collectDefault,
    change: async (session, root) => { await rm(path.join(root, 'backup/IMG_0001.JPG')); },
    held: /no identical copy would stay outside the Trash/,
  },
  {
    name: 'a second tab confirming the other copy', tree: PAIR, collect: collectDefault,
    change: secondTabTakesTheTwin, held: /no identical copy would stay outside the Trash/,
  },
  {
    name: "the kept copy's folder swapped for a link to the other copy's folder", tree: PAIR, collect: collectDefault,
    change: async (session, root) => {
      await mkdir(path.join(root, 'moved'));
      await rename(path.join(root, 'backup'), path.join(root, 'moved/backup'));
      await symlink(path.join(root, 'photos'), path.join(root, 'backup'));
    },
    held: /no identical copy would stay outside the Trash/,
  },
  {
    name: 'a file saved into an audited folder', tree: AUDITED, collect: collectAudited,
    change: async (session, root) => { await writeFile(path.join(root, 'keep/new.txt'), 'brand new'); },
    held: /audited again, it no longer has a verified copy elsewhere/,
  },
  {
    // Audited with dot files ignored (the default), none of them skipped: the new one is checked
    // by no audit.
    name: 'a dot file saved into a folder audited without its dot files', tree: AUDITED, collect: collectAudited,
    change: async (session, root) => { await writeFile(path.join(root, 'keep/.notes'), 'only here'); },
    held: /dot files were added since the audit/,
  },
  {
    name: 'a download landing in an empty folder', tree: { tidy: { old: {}, nested: { deeper: {} }, full: { 'keep.txt': 'keep' } } },
    collect: async (page, _options, root) => page.evaluate((folder) => collectEmptyDirs(folder), path.join(root, 'tidy')),
    change: async (session, root) => { await writeFile(path.join(root, 'tidy/nested/deeper/download.jpg'), 'download'); },
    held: /it is no longer empty: deeper\/download\.jpg is in it/, moved: 1,
  },
];

for (const kase of CASES) {
  pageTest(`what changes between the check and the click keeps every content: ${kase.name}`, async (session) => {
    const root = await indexed(session, kase.tree);
    const { page } = session;
    await kase.collect(page, {}, root);
    assert.match(await askToTrash(page), /^Move \d+ items? /, 'the page found nothing to hold back');
    await kase.change(session, root);
    const before = await contentsOnDisk(root);

    await page.locator('#cmOk').click();
    const moved = kase.moved ?? 0;
    const title = moved === 0 ? 'Nothing went to the Trash' : `Moved ${moved} items? to the Trash`;
    await untilMatch(() => page.locator('#cmTitle').innerText(), new RegExp(`^${title}; 1 held back$`), 'the item held back');
    assert.match(await page.locator('#cmBody').innerText(), kase.held);
    assert.equal(await page.locator('#cmOk').isEnabled(), false, 'nothing is left to send');
    assert.equal(await page.locator('#cpList .cpHeld').count(), 1, 'the item stays in the Collector, held back');
    assert.match(await page.locator('#cpList .cpHeld').getAttribute('title'), kase.held);
    if (kase.name === 'the kept twin deleted') {
      await mkdir(artifactsDir, { recursive: true });
      await page.screenshot({ path: path.join(artifactsDir, 'move-guard-held-back.png') });
    }
    assert.deepEqual(await contentsOnDisk(root), before, 'every content at the click is still on disk');
  });
}

// With "system areas" on, a copy inside a Trash folder is no copy: it forms no group, and the back
// end never counts it as the copy that stays.
pageTest('a copy in a Trash folder is never a copy that stays', async (session) => {
  const root = await indexed(session, { photos: { 'IMG_0001.JPG': A }, '.Trash-1000': { files: { 'IMG_0001.JPG': A } } });
  const { page } = session;
  await collectDefault(page, { system: true });
  assert.equal(await page.locator('.dgroup').count(), 0, 'no group with the Trash copy');
  const photo = path.join(root, 'photos/IMG_0001.JPG');
  const inTrash = path.join(root, '.Trash-1000/files/IMG_0001.JPG');
  const reply = await page.evaluate(async ([file, copy]) => {
    const [[, hash]] = await invoke('hash_paths', { paths: [file] });
    return invoke('delete_paths', { paths: [file], checks: [{ path: file, kind: 'copy', hash, copies: [file, copy] }] });
  }, [photo, inTrash]);
  assert.deepEqual(reply.held, [[photo, 'no identical copy would stay outside the Trash']]);
  assert.equal(await readFile(photo, 'utf8'), A);
});

pageTest('a move whose reply never comes has an unknown outcome, and confirming again finishes it', async (session) => {
  const root = await indexed(session, PAIR);
  const { page } = session;
  await collectDefault(page);
  assert.match(await askToTrash(page), /^Move 1 item /);
  // The back end moves the file; the page never hears of it, as when the program dies meanwhile.
  const route = (url) => url.pathname === '/invoke/delete_paths';
  await page.route(route, async (request) => {
    await request.fetch();
    await request.abort('connectionreset');
  });
  await page.locator('#cmOk').click();
  await untilMatch(() => page.locator('#cmTitle').innerText(), /^The outcome of the move is unknown — Seekwell answers again$/,
                   'the unknown outcome');
  assert.match(await page.locator('#cmBody').innerText(), /^Seekwell stopped answering during the move \(/);
  await mkdir(artifactsDir, { recursive: true });
  await page.screenshot({ path: path.join(artifactsDir, 'move-guard-unknown-outcome.png') });
  await page.unroute(route);
  // The aborted request is the one failure the page reported.
  const { problems } = session.opened;
  assert.equal(problems.length, 1, problems.join('\n'));
  assert.match(problems[0], /ERR_CONNECTION_RESET/);
  problems.length = 0;

  await page.locator('#cmOk').click();
  await until(() => page.locator('#confirmModal.open').count(), (n) => n === 0, 'the dialog to close');
  assert.equal(await page.locator('#collectorBtn').innerText(), '1 already gone from disk — done');
  assert.equal(await readFile(path.join(root, 'backup/IMG_0001.JPG'), 'utf8'), A);
});

pageTest('a dialog opened again while the program is silent is not overwritten once it answers', async (session) => {
  await indexed(session, PAIR);
  const { page } = session;
  // A query typed: the views shown afresh once the program answers include a search, the sign
  // that the earlier move's wait has ended.
  await search(page, 'IMG_0001');
  await collectDefault(page);
  assert.match(await askToTrash(page), /^Move 1 item /);
  const moved = (url) => url.pathname === '/invoke/delete_paths';
  await page.route(moved, (request) => request.abort('connectionreset'));
  // The program stays silent until the new dialog has shown its own check.
  let answer;
  const answering = new Promise((resolve) => { answer = resolve; });
  const asked = (url) => url.pathname === '/invoke/platform_info';
  await page.route(asked, async (request) => {
    await answering;
    await request.continue();
  });
  await page.locator('#cmOk').click();
  await untilMatch(() => page.locator('#cmTitle').innerText(), /^The outcome of the move is unknown$/, 'the unknown outcome');
  await page.unroute(moved);
  await page.locator('#cmCancel').click();
  assert.match(await askToTrash(page), /^Move 1 item /);
  const refreshed = page.waitForRequest((request) => new URL(request.url()).pathname === '/invoke/search');
  answer();
  await refreshed;
  await page.unroute(asked);
  assert.match(await page.locator('#cmTitle').innerText(), /^Move 1 item /);
  assert.doesNotMatch(await page.locator('#cmBody').innerText(), /Confirming again/);
  assert.equal(await page.locator('#cmOk').isDisabled(), false);
  session.opened.problems.length = 0;
});

pageTest("a location's root moved to the Trash forgets the location", async (session) => {
  const root = await indexed(session, { 'notes-only-here.txt': 'notes' });
  const { page } = session;
  await page.evaluate((folder) => collectorAdd(folder, 0, true), root);
  assert.match(await askToTrash(page), /^Move 1 item /);
  await page.locator('#cmOk').click();
  await until(() => page.locator('#confirmModal.open').count(), (n) => n === 0, 'the dialog to close');
  await until(() => cardOf(page, root).count(), (n) => n === 0, 'the card to go');
  await search(page, 'notes-only-here');
  assert.equal(await page.locator('#spacer .hit').count(), 0, 'its index no longer answers');
  const listed = await page.evaluate(() => invoke('list_indexed'));
  assert.ok(!JSON.stringify(listed).includes(root), 'the location is not listed');
});
