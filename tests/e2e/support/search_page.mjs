// What a user does and sees in the Search view: a folder scanned as a location, the query box,
// the summary line, the rows of the result list, and a record of the bridge calls the page sends.
import path from 'node:path';
import { mkdir } from 'node:fs/promises';

import { makeTree } from './fixture.mjs';
import { addByPath, cardOf, countsPattern, statsOf, until, untilMatch, waitForStartup } from './main_page.mjs';
import { artifactsDir } from './session.mjs';

// Makes `tree` below the session's base folder, adds it as a location and waits for its index.
export async function scanFixture(session, tree, name = 'tree') {
  const root = path.join(session.dirs.base, name);
  const counts = await makeTree(root, tree);
  await waitForStartup(session);
  await addByPath(session.page, root);
  await untilMatch(() => statsOf(cardOf(session.page, root)), countsPattern(counts), `the index of ${root}`);
  return root;
}

// Records the argument objects of every call of `command` the page sends, in order.
export function recordCalls(page, command) {
  const calls = [];
  page.on('request', (request) => {
    if (new URL(request.url()).pathname === `/invoke/${command}`) calls.push(JSON.parse(request.postData() || '{}'));
  });
  return calls;
}

export const summaryText = (page) => page.locator('#searchMeta').innerText();

// Types `text` into the query box as the user does, and waits for the summary of its search.
// The summary line is blanked first, and read only once the search of this text has run and no
// other is in flight or waiting: a background refresh of the earlier query (after a live change)
// can answer after the blanking, and its summary must not pass for this one's.
export async function search(page, text) {
  await page.locator('#searchMeta').evaluate((meta) => { meta.textContent = ''; });
  await page.locator('#query').fill(text);
  await until(() => pageValue(page, 'debounceTimer === null && !searchBusy && !rerunQueued'), (idle) => idle,
    `the search of "${text}" to run`);
  const summary = await untilMatch(() => summaryText(page), /^[\d,]+ match(es)? /, `the summary of "${text}"`);
  // The rows are fetched after the summary is written.
  if (!/^0 matches/.test(summary)) await until(() => rowCells(page), (rows) => rows.length > 0, `the rows of "${text}"`);
  return summary;
}

// The drawn rows, top to bottom: the text of each cell, checkbox cell left out.
export function rowCells(page) {
  return page.locator('#spacer .hit').evaluateAll((rows) => rows
    .sort((a, b) => parseFloat(a.style.top) - parseFloat(b.style.top))
    .map((row) => [...row.children].slice(1).map((cell) => cell.textContent)));
}

export const headLabels = (page) => page.locator('#resultsHead .hcell').allInnerTexts();

// A value of the page's own script (its top-level names are in scope).
export const pageValue = (page, expression) => page.evaluate(expression);

export async function screenshot(page, file) {
  await mkdir(artifactsDir, { recursive: true });
  await page.screenshot({ path: path.join(artifactsDir, file) });
}
