// The content box of the Search view from the user's side: a name search over .txt, PDF and docx
// files, then a phrase narrows the list to the files that hold it; Cancel keeps the name result;
// Clear brings the name matches back; an answer that arrives after the user searched again
// changes nothing; a link is searched as its file, and files that could not be read are named in
// the summary. Leaves screenshots of narrowed results in the artifacts folder.
import assert from 'node:assert/strict';
import { mkdir, rm, symlink, writeFile } from 'node:fs/promises';
import path from 'node:path';

import { makeDocx, makePdf } from './support/documents.mjs';
import { addByPath, cardOf, countsPattern, holdReplies, holdRequests, statsOf, until, untilMatch, waitForStartup } from './support/main_page.mjs';
import { pageValue, recordCalls, rowCells, screenshot, search, summaryText } from './support/search_page.mjs';
import { watchCalls } from './support/page_calls.mjs';
import { pageTest } from './support/session.mjs';

const PHRASE = 'amber lighthouse';

// Writes `files` ({ name: bytes }) into one folder below the session's base, adds it as a
// location and waits for its index.
async function scanDocuments(session, files) {
  const root = path.join(session.dirs.base, 'docs');
  await mkdir(root, { recursive: true });
  await Promise.all(Object.entries(files).map(([name, bytes]) => writeFile(path.join(root, name), bytes)));
  await waitForStartup(session);
  await addByPath(session.page, root);
  await untilMatch(() => statsOf(cardOf(session.page, root)), countsPattern({ files: Object.keys(files).length, dirs: 0 }), 'the index');
  return root;
}

const documents = () => ({
  'doc-alpha.txt': 'Notes: the Amber Lighthouse stands on the cape.',
  'doc-beta.txt': 'Nothing of interest here.',
  'doc-gamma.pdf': makePdf(['Cover page', 'The amber lighthouse keeper']),
  'doc-delta.pdf': makePdf(['A plain report'], PHRASE),  // its bytes hold the phrase, its text does not
  'doc-epsilon.docx': makeDocx(['Dear reader,', 'AMBER LIGHTHOUSE tours start at nine.']),
  'doc-zeta.docx': makeDocx(['amber', 'lighthouse']),  // two paragraphs: the phrase is broken
});

const contentMeta = (page) => page.locator('#contentMeta').innerText();
const listedPaths = async (page) => (await rowCells(page)).map((cells) => cells[2]);
const shown = (locator) => locator.evaluate((node) => node.style.display !== 'none');

pageTest('a phrase narrows the name result to the files that hold it; Clear brings the name matches back', async (session) => {
  const root = await scanDocuments(session, documents());
  const { page } = session;
  const contentCalls = recordCalls(page, 'content_search');
  await search(page, 'doc');
  assert.match(await summaryText(page), /^6 matches/);
  const nameRows = await listedPaths(page);
  assert.equal(nameRows.length, 6);

  await page.locator('#contentText').fill(`  ${PHRASE} `);
  await page.locator('#contentGo').click();
  await untilMatch(() => contentMeta(page), /^done — ✕ Clear to get the name matches back$/, 'the end of the scan');
  assert.deepEqual(contentCalls, [{ text: PHRASE, caseSensitive: false }]);
  assert.match(await summaryText(page), /^3 files containing "amber lighthouse" · scanned 6 in \d+\.\d s$/);
  const hits = await until(() => listedPaths(page), (rows) => rows.length === 3, 'the narrowed rows');
  assert.deepEqual(hits.sort(), ['doc-alpha.txt', 'doc-epsilon.docx', 'doc-gamma.pdf'].map((name) => `📄 ${path.join(root, name)}`));
  assert.equal(await shown(page.locator('#contentClear')), true);
  assert.equal(await shown(page.locator('#contentGo')), true);
  assert.equal(await shown(page.locator('#contentStop')), false);
  await screenshot(page, 'content-search-narrowed.png');

  // Case-sensitive: only the PDF holds the phrase in lower case.
  await page.locator('#contentClear').click();
  await untilMatch(() => summaryText(page), /^6 matches/, 'the name matches again');
  assert.equal(await page.locator('#contentText').inputValue(), '');
  assert.equal(await contentMeta(page), '');
  assert.equal(await shown(page.locator('#contentClear')), false);
  assert.deepEqual((await until(() => listedPaths(page), (rows) => rows.length === 6, 'six rows')).sort(), [...nameRows].sort());

  await page.locator('#contentCase').check();
  await page.locator('#contentText').fill(PHRASE);
  await page.locator('#contentText').press('Enter');
  await untilMatch(() => summaryText(page), /^1 file containing "amber lighthouse"/, 'the case-sensitive result');
  assert.deepEqual(await until(() => listedPaths(page), (rows) => rows.length === 1, 'one row'), [`📄 ${path.join(root, 'doc-gamma.pdf')}`]);

  // Enter in the emptied field clears the filter too.
  await page.locator('#contentText').fill('');
  await page.locator('#contentText').press('Enter');
  await untilMatch(() => summaryText(page), /^6 matches/, 'the name matches after Enter');
});

pageTest('refusals and Cancel leave the name result in place', async (session) => {
  // A long PDF keeps one worker busy long enough for Cancel to arrive while the scan runs.
  const pages = Array.from({ length: 40000 }, (_, i) => `page ${i} of a long report about harbours`);
  await scanDocuments(session, { ...documents(), 'doc-long.pdf': makePdf(pages) });
  const { page } = session;
  const scans = await watchCalls(page, 'content_search');

  // Nothing to scan yet: the box says so and sends nothing.
  await page.locator('#contentText').fill(PHRASE);
  await page.locator('#contentGo').click();
  assert.equal(await contentMeta(page), 'search by name or filters first — contents are scanned within those results');
  assert.equal(await scans.made(), 0);

  await search(page, 'doc');
  const nameSummary = await summaryText(page);
  assert.match(nameSummary, /^7 matches/);
  await page.locator('#contentText').fill('x');
  await page.locator('#contentGo').click();
  await untilMatch(() => contentMeta(page), /^enter at least 2 characters$/, 'the refusal');
  assert.equal(await summaryText(page), nameSummary);

  await page.locator('#contentText').fill(PHRASE);
  await page.locator('#contentGo').click();
  await until(() => shown(page.locator('#contentStop')), (on) => on, 'the Cancel button');
  await page.locator('#contentStop').click();
  await untilMatch(() => contentMeta(page), /^cancelled$/, 'the cancelled scan');
  assert.equal(await shown(page.locator('#contentGo')), true);
  assert.equal(await shown(page.locator('#contentStop')), false);
  assert.equal(await shown(page.locator('#contentClear')), false);
  assert.equal(await summaryText(page), nameSummary);
  assert.equal((await until(() => listedPaths(page), (rows) => rows.length === 7, 'the name rows')).length, 7);
});

pageTest('a content answer that arrives after the user searched again changes nothing', async (session) => {
  await scanDocuments(session, documents());
  const { page } = session;
  await search(page, 'doc');
  const scans = await watchCalls(page, 'content_search');
  const held = await holdReplies(page, 'content_search');
  await page.locator('#contentText').fill(PHRASE);
  await page.locator('#contentGo').click();
  await untilMatch(() => contentMeta(page), /^(starting\.\.\.|scanning .*)$/, 'the scan under way');

  await search(page, 'doc-beta');
  assert.match(await summaryText(page), /^1 match /);
  assert.equal(await contentMeta(page), '');
  assert.equal(await shown(page.locator('#contentGo')), true, 'the box is free for the new result');
  held.release();
  await scans.settled();
  // The late answer is dropped: the list still shows the new name result.
  assert.match(await summaryText(page), /^1 match /);
  assert.equal(await contentMeta(page), '');
  assert.equal(await shown(page.locator('#contentClear')), false);
  assert.deepEqual((await listedPaths(page)).map((cell) => path.basename(cell)), ['doc-beta.txt']);
});

pageTest('"Search contents" clicked while a refresh searches scans the refreshed result; a refresh that comes due during a scan follows it', async (session) => {
  const root = await scanDocuments(session, documents());
  const { page } = session;
  await search(page, 'doc');
  const searches = recordCalls(page, 'search');
  const scans = await watchCalls(page, 'content_search');

  // The refresh of a new file has not reached the back end when the user asks for the scan.
  const heldSearch = await holdRequests(page, 'search');
  await writeFile(path.join(root, 'doc-new.txt'), 'An amber lighthouse, newly written.');
  await until(() => searches.length, (n) => n === 1, 'the refresh');
  await page.locator('#contentText').fill(PHRASE);
  await page.locator('#contentGo').click();
  await untilMatch(() => contentMeta(page), /^starting\.\.\.$/, 'the scan asked for');
  assert.equal(await scans.made(), 0, 'no scan of a result that is about to be replaced');
  heldSearch.release();
  await untilMatch(() => contentMeta(page), /^done — ✕ Clear to get the name matches back$/, 'the end of the scan');
  assert.match(await summaryText(page), /^4 files containing "amber lighthouse" · scanned 7 in /);
  const hits = await until(() => listedPaths(page), (rows) => rows.length === 4, 'the narrowed rows');
  assert.ok(hits.includes(`📄 ${path.join(root, 'doc-new.txt')}`));
  await screenshot(page, 'content-search-over-refresh.png');

  // A refresh that comes due while a scan is under way waits for it; the scan is refused, so
  // the name result shows again, refreshed.
  await page.locator('#contentClear').click();
  await untilMatch(() => summaryText(page), /^7 matches/, 'the name matches again');
  const heldContent = await holdReplies(page, 'content_search');
  await page.locator('#contentText').fill('x');
  await page.locator('#contentGo').click();
  await until(() => scans.made(), (n) => n === 2, 'the second scan');
  const before = searches.length;
  await writeFile(path.join(root, 'doc-later.txt'), 'later');
  await until(() => pageValue(page, 'refreshHeld'), (held) => held === true, 'the refresh to come due');
  assert.equal(searches.length, before, 'no refresh under a scan');
  heldContent.release();
  await untilMatch(() => contentMeta(page), /^enter at least 2 characters$/, 'the refusal');
  await untilMatch(() => summaryText(page), /^8 matches/, 'the refresh after the scan');

  // "Cancel" while the scan still waits for a refresh: it never starts.
  const heldAgain = await holdRequests(page, 'search');
  await writeFile(path.join(root, 'doc-last.txt'), 'last');
  await until(() => searches.length, (n) => n === before + 2, 'the third refresh');
  await page.locator('#contentText').fill(PHRASE);
  await page.locator('#contentGo').click();
  await page.locator('#contentStop').click();
  heldAgain.release();
  await untilMatch(() => summaryText(page), /^9 matches/, 'the refresh');
  await untilMatch(() => contentMeta(page), /^cancelled$/, 'the cancelled scan');
  assert.equal(await scans.made(), 2, 'no scan sent');
  assert.equal(await shown(page.locator('#contentGo')), true);
});

pageTest('a file deleted since the content search shows as deleted, and nothing acts on it', async (session) => {
  const root = await scanDocuments(session, documents());
  const { page } = session;
  await search(page, 'doc');
  await page.locator('#contentText').fill(PHRASE);
  await page.locator('#contentGo').click();
  await untilMatch(() => summaryText(page), /^3 files containing/, 'the narrowed result');
  await until(() => listedPaths(page), (rows) => rows.length === 3, 'the narrowed rows');
  const opens = await watchCalls(page, 'open_path');

  const deleted = path.join(root, 'doc-alpha.txt');
  await rm(deleted);
  await untilMatch(() => statsOf(cardOf(page, root)), countsPattern({ files: 5, dirs: 0 }), 'the index without the file');
  // The narrowed list is not searched again, but the row in view shows the file gone on its own.
  const gone = page.locator('#spacer .hit.gone');
  await until(() => gone.count(), (n) => n === 1, 'the deleted row, drawn again after the change');
  assert.match(await gone.innerText(), /doc-alpha\.txt/);
  assert.match(await summaryText(page), /^3 files containing/, 'the narrowed result stays');
  await page.locator('#resultsHead .h-path').click();  // redraws the list
  const sorted = [`📄 ${deleted}deleted`, `📄 ${path.join(root, 'doc-epsilon.docx')}`, `📄 ${path.join(root, 'doc-gamma.pdf')}`];
  await until(() => listedPaths(page), (rows) => JSON.stringify(rows) === JSON.stringify(sorted), 'the rows sorted by path');
  assert.equal(await gone.getAttribute('data-path'), null);
  assert.ok(await gone.locator('input').isDisabled());
  assert.equal(await page.locator('#spacer').innerText().then((text) => text.includes('<orphan>')), false);

  await gone.locator('.p').click({ button: 'right' });
  assert.equal(await page.locator('#ctxmenu').evaluate((menu) => menu.style.display !== 'none'), false, 'no menu for it');
  // The double-click has reached the window, past the list's own handler, when nothing was opened.
  await page.evaluate(() => { window.doubleClicked = new Promise((resolve) => window.addEventListener('dblclick', resolve, { once: true })); });
  await gone.locator('.p').dblclick();
  await page.evaluate(() => window.doubleClicked.then(() => null));
  assert.equal(await opens.made(), 0, 'nothing opened');
  await page.locator('#resultsHead input').click();
  await untilMatch(() => page.locator('#selCount').innerText(), /^2$/, 'the selection of the files still there');
  assert.equal(await page.evaluate((p) => selectedResults.has(p), deleted), false);
  await screenshot(page, 'content-search-deleted-row.png');
});

pageTest('a link is searched as the file it leads to, and the summary names the files that could not be read', async (session) => {
  const root = path.join(session.dirs.base, 'linked');
  await mkdir(root, { recursive: true });
  await writeFile(path.join(root, 'lk-note.txt'), `the ${PHRASE} log`);
  await writeFile(path.join(root, 'lk-other.txt'), 'nothing here');
  await symlink(path.join(root, 'lk-note.txt'), path.join(root, 'lk-link-to-note.txt'));
  // Two names that are not UTF-8 and read alike: nothing reads either until one is renamed.
  for (const byte of [0xff, 0xfe])
    await writeFile(Buffer.concat([Buffer.from(path.join(root, 'lk-dup')), Buffer.from([byte]), Buffer.from('.txt')]), PHRASE);
  await waitForStartup(session);
  await addByPath(session.page, root);
  await untilMatch(() => statsOf(cardOf(session.page, root)), countsPattern({ files: 5, dirs: 0 }), 'the index');
  const { page } = session;
  await search(page, 'lk-');
  assert.match(await summaryText(page), /^5 matches/);

  await page.locator('#contentText').fill(PHRASE);
  await page.locator('#contentGo').click();
  await untilMatch(() => contentMeta(page), /^done — /, 'the end of the scan');
  assert.equal(await contentMeta(page), 'done — ✕ Clear to get the name matches back · 2 files could not be read: ' +
    'ambiguous name — several files here have names that are not valid UTF-8 and read alike; rename them to tell them apart');
  assert.match(await summaryText(page), /^2 files containing "amber lighthouse" · scanned 5 in \d+\.\d s$/);
  const hits = await until(() => listedPaths(page), (rows) => rows.length === 2, 'the narrowed rows');
  assert.deepEqual(hits.sort(), ['lk-link-to-note.txt', 'lk-note.txt'].map((name) => `📄 ${path.join(root, name)}`));
  await screenshot(page, 'content-search-unread.png');
});
