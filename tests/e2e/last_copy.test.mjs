// No cleanup of the Duplicates view and the Collector costs the last copy of a photo: photos that
// have a namesake of the same size but other bytes, beside true copies, go through every way of
// selecting and collecting, then "Move to Trash", and every distinct content is still on disk.
// Also: a move that stops part-way, a path already gone, and "Verify all" against a new scan.
import assert from 'node:assert/strict';
import { mkdir, readFile, readdir, rm, utimes, writeFile } from 'node:fs/promises';
import path from 'node:path';

import { makeTree } from './support/fixture.mjs';
import { addByPath, cardOf, countsPattern, holdReplies, statsOf, until, untilMatch, waitForStartup } from './support/main_page.mjs';
import { artifactsDir, pageTest } from './support/session.mjs';

const kDay = 86_400_000;
const kBase = Date.UTC(2025, 4, 2, 8, 30);

// Every distinct content of the fixture, by a short name.
const CONTENTS = {
  A: 'A'.repeat(3000), B: 'B'.repeat(2500), X: 'X'.repeat(2500), C: 'C'.repeat(1000), D: 'D'.repeat(1000),
};
// IMG_0001: two true copies. IMG_0002: two true copies and, under the shortest path and newest,
// a file of the same name and size with other bytes. IMG_0003: a pair that only shares name and
// size.
const FILES = {
  'photos/IMG_0001.JPG': 'A', 'backup/IMG_0001.JPG': 'A',
  'photos/IMG_0002.JPG': 'B', 'backup/2024/IMG_0002.JPG': 'B', 'x/IMG_0002.JPG': 'X',
  'photos/IMG_0003.JPG': 'C', 'backup/IMG_0003.JPG': 'D',
};

function treeOf(files) {
  const tree = {};
  for (const [relative, content] of Object.entries(files)) {
    const parts = relative.split('/');
    let folder = tree;
    for (const part of parts.slice(0, -1)) folder = (folder[part] ??= {});
    folder[parts.at(-1)] = CONTENTS[content];
  }
  return tree;
}

// Indexes the fixture and lists its groups; answers the fixture's root.
async function photosListed(session) {
  const root = path.join(session.dirs.base, 'home-photos');
  const counts = await makeTree(root, treeOf(FILES));
  let i = 0;
  for (const relative of Object.keys(FILES)) {
    const ms = relative.startsWith('x/') ? kBase + 5 * kDay : kBase + (i++) * kDay;
    await utimes(path.join(root, relative), ms / 1000, ms / 1000);
  }
  await listDuplicates(session, root, counts);
  return root;
}

// Indexes `root` and lists its three groups in the Duplicates tab.
async function listDuplicates(session, root, counts) {
  await waitForStartup(session);
  const { page } = session;
  await addByPath(page, root);
  await untilMatch(() => statsOf(cardOf(page, root)), countsPattern(counts), 'the folder indexed');
  await page.locator('#tabs .tab[data-view="dupes"]').click();
  await page.locator('#dupeMin').selectOption('1');
  await page.locator('#dupeGo').click();
  await untilMatch(() => page.locator('#dupeMeta').innerText(), /^3 duplicate groups · /, 'the scan summary');
}

// The distinct contents of the files below `root` (the Trash lies elsewhere, in the home).
async function contentsOnDisk(root) {
  const found = new Set();
  for (const entry of await readdir(root, { recursive: true, withFileTypes: true })) {
    if (!entry.isFile()) continue;
    const text = await readFile(path.join(entry.parentPath ?? entry.path, entry.name), 'utf8');
    const name = Object.keys(CONTENTS).find((key) => CONTENTS[key] === text);
    found.add(name ?? `unknown: ${text.slice(0, 20)}`);
  }
  return [...found].sort();
}

async function verifyAll(page) {
  await page.locator('#dupeVerifyAll').click();
  await untilMatch(() => page.locator('#dupeMeta').innerText(), /^verified 3 groups/, 'every group verified');
}

// "Verify all" while the back end's answer for one path is replaced by a disk read error.
async function verifyAllWithDamaged(page, damagedPath) {
  const route = (url) => url.pathname === '/invoke/hash_paths';
  await page.route(route, async (request) => {
    const response = await request.fetch();
    const answers = (await response.json()).map(([p, hash, error]) => (p === damagedPath
      ? [p, '', 'disk read error — this copy is damaged (drive may have bad sectors); keep a healthy copy instead'] : [p, hash, error]));
    await request.fulfill({ response, json: answers });
  });
  await verifyAll(page);
  await page.unroute(route);
}

async function setTieRule(page, rule) {
  await page.locator('#keeperBtn').click();
  await page.locator('#kpTiebreak').selectOption(rule);
  await page.locator('#kpClose').click();
}

async function openAllGroups(page) {
  const groups = page.locator('.dgroup');
  for (let i = 0; i < await groups.count(); i += 1) {
    if (!(await groups.nth(i).getAttribute('class')).includes('open')) await groups.nth(i).locator('.dghead').click();
  }
}

// Opens the confirmation and waits for its check; answers what it offers.
async function askToTrash(page) {
  if (!(await page.locator('#collectorPanel').isVisible())) await page.locator('#collectorBtn').click();
  await page.locator('#cpDelete').click();
  await until(() => page.locator('#cmTitle').innerText(), (text) => !text.startsWith('Checking'), 'the check before the Trash');
  return {
    title: await page.locator('#cmTitle').innerText(),
    held: (await page.locator('#cmBody .cmHeldHead').allInnerTexts())[0] ?? '',
    canConfirm: await page.locator('#cmOk').isEnabled(),
  };
}

async function trashNames(session) {
  return readdir(path.join(session.dirs.home, '.local/share/Trash/files')).catch(() => []);
}

// Each way of selecting, then how the copies reach the Collector, and what the confirmation
// offers: [title, held-back line] ('' when the Collector stays empty).
const CASES = [
  { name: 'the default before verification', collect: 'all', expect: ['', ''] },
  { name: 'Select by rule before verification', rule: 'shortest', collect: 'all', expect: ['', ''] },
  { name: 'every row checked by hand before verification', collect: 'hand',
    expect: [/^Move 2 items \(5\.4 KB\) to the Trash\?$/, '5 held back — they stay in the Collector:'] },
  { name: 'the default after Verify all', verify: true, collect: 'all', expect: [/^Move 2 items/, ''], shots: 'default' },
  { name: 'the default after Verify all, confirmed only', verify: true, only: true, collect: 'all', expect: [/^Move 2 items/, ''] },
  { name: 'Select by rule, newest', verify: true, rule: 'newest', collect: 'all', expect: [/^Move 2 items/, ''] },
  { name: 'Select by rule, oldest, confirmed only', verify: true, rule: 'oldest', only: true, collect: 'all', expect: [/^Move 2 items/, ''] },
  { name: 'Select by rule, shortest path', verify: true, rule: 'shortest', collect: 'all', expect: [/^Move 2 items/, ''] },
  { name: 'Select by rule, shortest path, confirmed only', verify: true, rule: 'shortest', only: true, collect: 'all',
    expect: [/^Move 2 items/, ''] },
  { name: 'Collect damaged, where the unreadable copy holds other bytes', verify: true, damaged: 'x/IMG_0002.JPG', collect: 'damaged',
    expect: [/^Nothing can go to the Trash$/, '1 held back — they stay in the Collector:'] },
];

for (const kase of CASES) {
  pageTest(`every distinct photo stays on disk: ${kase.name}`, async (session) => {
    const root = await photosListed(session);
    const { page } = session;
    if (kase.damaged) await verifyAllWithDamaged(page, path.join(root, kase.damaged));
    else if (kase.verify) await verifyAll(page);
    if (kase.only) await page.locator('#dupeOnly').check();
    if (kase.rule) {
      await setTieRule(page, kase.rule);
      await page.locator('#dupeRuleAll').click();
    }
    if (kase.collect === 'hand') {
      await openAllGroups(page);
      for (const box of await page.locator('.dgfile input').all()) await box.check();
    }
    if (kase.shots) {
      await openAllGroups(page);
      await mkdir(artifactsDir, { recursive: true });
      await page.screenshot({ path: path.join(artifactsDir, `last-copy-${kase.shots}-verified.png`) });
    }
    await page.locator(kase.collect === 'damaged' ? '#dupeDamaged' : '#dupeCollectAll').click();

    const [title, held] = kase.expect;
    if (title === '') {
      assert.equal(await page.locator('#collectorBtn').innerText(), 'Collector', 'nothing was collected');
    } else {
      const offer = await askToTrash(page);
      assert.match(offer.title, title);
      assert.equal(offer.held, held);
      if (kase.collect === 'hand') await page.screenshot({ path: path.join(artifactsDir, 'last-copy-held-back.png') });
      if (kase.shots) await page.screenshot({ path: path.join(artifactsDir, `last-copy-${kase.shots}-confirm.png`) });
      if (offer.canConfirm) {
        await page.locator('#cmOk').click();
        await until(() => page.locator('#confirmModal.open').count(), (n) => n === 0, 'the dialog to close');
        assert.equal((await trashNames(session)).length, 2, 'one spare copy of each true pair went');
        const left = held === '' ? 0 : Number(held.split(' ')[0]);
        assert.equal(await page.locator('#cpList .cpHeld').count(), left, 'what was held back stays in the Collector');
      } else {
        await page.locator('#cmCancel').click();
      }
      if (kase.shots || kase.collect === 'hand') {
        // The Collector with what is left, over the view: it stays open while entries are held back.
        if (!(await page.locator('#collectorPanel').isVisible())) await page.locator('#collectorBtn').click();
        await page.screenshot({ path: path.join(artifactsDir, `last-copy-${kase.shots ?? 'held-back'}-after-trash.png`) });
      }
      if (held !== '') {
        // Asked again, what was held back still stays: the twins it had went to the Trash.
        const again = await askToTrash(page);
        assert.equal(again.title, 'Nothing can go to the Trash');
        await page.locator('#cmCancel').click();
      }
    }
    assert.deepEqual(await contentsOnDisk(root), ['A', 'B', 'C', 'D', 'X']);
  });
}

// Three pairs of true copies; the copies under q/ are the older ones, and one pair's name is too
// long for the Trash's own record of it, so the Trash refuses that file.
const kLongName = `${'n'.repeat(246)}.bin`;

pageTest('a move that stops part-way drops what went, a retry moves the rest, and a file already gone counts as done', async (session) => {
  const root = path.join(session.dirs.base, 'batch');
  const files = { 'one.bin': '1'.repeat(4000), [kLongName]: '2'.repeat(3000), 'three.bin': '3'.repeat(2000) };
  const counts = await makeTree(root, { p: files, q: files });
  for (const name of Object.keys(files)) {
    await utimes(path.join(root, 'q', name), kBase / 1000, kBase / 1000);
    await utimes(path.join(root, 'p', name), (kBase + kDay) / 1000, (kBase + kDay) / 1000);
  }
  await listDuplicates(session, root, counts);
  const { page } = session;
  await verifyAll(page);
  await page.locator('#dupeCollectAll').click();
  const collected = () => page.locator('#cpList .cpName').allInnerTexts();

  // one.bin goes, the long name stops the rest.
  assert.match((await askToTrash(page)).title, /^Move 3 items /);
  await page.locator('#cmOk').click();
  await untilMatch(() => page.locator('#cmTitle').innerText(), /^Moved 1 item to the Trash; 2 did not go$/, 'the partial move');
  assert.match(await page.locator('#cmBody .bad').innerText(), /^could not move to Trash: .*File name too long/);
  await mkdir(artifactsDir, { recursive: true });
  await page.screenshot({ path: path.join(artifactsDir, 'last-copy-partial-move.png') });
  assert.deepEqual(await collected(), [`📄 ${root}/q/${kLongName}`, `📄 ${root}/q/three.bin`]);
  assert.deepEqual(await trashNames(session), ['one.bin']);
  // The group of one.bin, left with one copy, has gone from the Duplicates view.
  assert.deepEqual(await page.locator('.dgname').allInnerTexts(), [kLongName, 'three.bin']);
  assert.match(await page.locator('#dupeMeta').innerText(), /^1 moved to the Trash · 2 duplicate groups · 4\.9 KB reclaimable/);

  // Confirming again fails on the same file at once, and nothing else is lost.
  await page.locator('#cmOk').click();
  await untilMatch(() => page.locator('#cmBody').innerText(), /File name too long/, 'the failure again');
  assert.deepEqual(await collected(), [`📄 ${root}/q/${kLongName}`, `📄 ${root}/q/three.bin`]);

  // Without the refused file, and with three.bin deleted meanwhile by someone else, the rest is done.
  await page.locator('#cmCancel').click();
  await page.locator('#cpList .cpRow', { hasText: kLongName }).locator('.cpRemove').click();
  await rm(path.join(root, 'q/three.bin'));
  assert.match((await askToTrash(page)).title, /^Move 1 item /);
  await page.locator('#cmOk').click();
  await until(() => page.locator('#confirmModal.open').count(), (n) => n === 0, 'the dialog to close');
  assert.equal(await page.locator('#collectorBtn').innerText(), '1 already gone from disk — done');
  assert.deepEqual(await trashNames(session), ['one.bin']);
  assert.deepEqual(await page.locator('.dgname').allInnerTexts(), [kLongName]);
});

pageTest('a twin edited or deleted after verification keeps the copy collected against it', async (session) => {
  const root = await photosListed(session);
  const { page } = session;
  await verifyAll(page);
  // The default keeps the newest of each true pair, backup/IMG_0001.JPG and backup/2024/IMG_0002.JPG.
  await page.locator('#dupeCollectAll').click();
  assert.match(await page.locator('#collectorBtn').innerText(), /^Collector \(2\)/);
  await writeFile(path.join(root, 'backup/IMG_0001.JPG'), 'E'.repeat(3000));
  await rm(path.join(root, 'backup/2024/IMG_0002.JPG'));

  const offer = await askToTrash(page);
  assert.equal(offer.title, 'Nothing can go to the Trash');
  assert.equal(offer.held, '2 held back — they stay in the Collector:');
  assert.equal(offer.canConfirm, false);
  await page.locator('#cmCancel').click();
  assert.deepEqual(await trashNames(session), []);
  assert.equal(await readFile(path.join(root, 'photos/IMG_0001.JPG'), 'utf8'), CONTENTS.A);
  assert.equal(await readFile(path.join(root, 'photos/IMG_0002.JPG'), 'utf8'), CONTENTS.B);
});
