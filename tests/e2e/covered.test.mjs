// Locations inside locations: a folder inside an indexed one is refused with the covering
// location's message and a button that rescans the covering one; a folder that contains indexed
// ones absorbs them.
import assert from 'node:assert/strict';
import path from 'node:path';

import { makeTree, wideTree } from './support/fixture.mjs';
import {
  addByPath, cardOf, countsPattern, holdReplies, scannedLine, statsOf, until, untilMatch, waitForStartup,
} from './support/main_page.mjs';
import { pageTest } from './support/session.mjs';

// A folder of files beside a subfolder that is itself a wide tree.
function tree() {
  return { ...wideTree(30, 100), sub: wideTree(30, 100) };
}

pageTest('a subfolder of an indexed folder shows the covered message, and its button rescans the covering folder', async (session) => {
  const root = path.join(session.dirs.base, 'tree');
  const sub = path.join(root, 'sub');
  const counts = await makeTree(root, tree());
  await waitForStartup(session);
  const { page } = session;

  await addByPath(page, root, 'click');
  await untilMatch(() => statsOf(cardOf(page, root)), countsPattern(counts), 'the folder indexed');

  // Trailing separators are cut from what the user pastes.
  await addByPath(page, `${sub}//`);
  const subCard = cardOf(page, sub);
  const message = `${sub} is already searchable inside the ${root} index. Rescan ${root} to refresh it.`;
  await until(() => statsOf(subCard), (text) => text.startsWith(message), 'the covered message');
  assert.equal(await subCard.locator('.stats .bad').innerText(), message, 'the message is shown as an error');
  assert.equal(await subCard.getByRole('button', { name: '✕' }).getAttribute('title'), 'Dismiss');
  const rescan = subCard.getByRole('button', { name: `Rescan ${root}`, exact: true });

  const held = await holdReplies(page, 'scan_path');
  await rescan.click();
  await until(() => subCard.count(), (n) => n === 0, 'the attempted card to go');
  const card = cardOf(page, root);
  // A rescan of a location already held estimates its percent.
  await untilMatch(() => statsOf(card), /^Scanning\.\.\. [\d,]+ entries found \(~\d+%( · about .+ left)?\)$/, 'the rescan\'s estimated progress');
  held.release();
  const stats = await untilMatch(() => statsOf(card), countsPattern(counts), 'the rescanned counts');
  assert.match(stats, scannedLine);
  assert.equal(await cardOf(page, root).count(), 1, 'one card for the covering folder');
});

pageTest('a folder added around indexed subfolders takes their place', async (session) => {
  const root = path.join(session.dirs.base, 'tree');
  const sub = path.join(root, 'sub');
  const counts = await makeTree(root, tree());
  await waitForStartup(session);
  const { page } = session;

  await addByPath(page, sub);
  await untilMatch(() => statsOf(cardOf(page, sub)), countsPattern({ files: 3000, dirs: 30 }), 'the subfolder indexed');
  await addByPath(page, root);
  await untilMatch(() => statsOf(cardOf(page, root)), countsPattern(counts), 'the folder indexed');
  await until(() => cardOf(page, sub).count(), (n) => n === 0, 'the absorbed subfolder\'s card to go');
  assert.match(await page.locator('#footLeft').innerText(), /^2 locations indexed — /, 'the seed and the folder');
});
