// The installed program, from the tree that tests/install/check-installed-tree staged (SEEKWELL_BIN
// names it): it starts and serves its pages, answers platform_info, and reads PDF text through
// its helper from the libexec folder of the tree. The phrase is in one PDF's text and in the
// other's bytes only: without its helper every PDF is read raw, and both would match.
import assert from 'node:assert/strict';
import { mkdir, writeFile } from 'node:fs/promises';
import path from 'node:path';

import { makePdf } from '../e2e/support/documents.mjs';
import { addByPath, cardOf, countsPattern, statsOf, untilMatch, until, waitForStartup } from '../e2e/support/main_page.mjs';
import { programPath } from '../e2e/support/program.mjs';
import { rowCells, search } from '../e2e/support/search_page.mjs';
import { pageTest } from '../e2e/support/session.mjs';

const PHRASE = 'amber lighthouse';

pageTest('the installed program serves its pages and reads PDF text through its installed helper', async (session) => {
  assert.ok(process.env.SEEKWELL_BIN, 'SEEKWELL_BIN names the installed program');
  assert.equal(programPath, process.env.SEEKWELL_BIN);
  await waitForStartup(session);
  const { page } = session;
  const platform = await page.evaluate(() => window.__SHELL__.invoke('platform_info'));
  assert.equal(platform.os, 'linux');
  assert.equal(platform.sep, '/');

  const root = path.join(session.dirs.base, 'docs');
  await mkdir(root, { recursive: true });
  await writeFile(path.join(root, 'doc-text.pdf'), makePdf(['Cover page', 'The amber lighthouse keeper']));
  await writeFile(path.join(root, 'doc-bytes.pdf'), makePdf(['A plain report'], PHRASE));
  await addByPath(page, root);
  await untilMatch(() => statsOf(cardOf(page, root)), countsPattern({ files: 2, dirs: 0 }), 'the index');
  await search(page, 'doc-');
  await page.locator('#contentText').fill(PHRASE);
  await page.locator('#contentGo').click();
  await untilMatch(() => page.locator('#contentMeta').innerText(), /^done/, 'the end of the content search');
  const hits = await until(async () => (await rowCells(page)).map((cells) => cells[2]), (rows) => rows.length === 1, 'one row');
  assert.deepEqual(hits, [`📄 ${path.join(root, 'doc-text.pdf')}`]);
  assert.doesNotMatch(session.program.output(), /seekwell-pdf-text/, 'no word of a missing helper');
});
