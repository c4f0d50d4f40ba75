// A scan that fails shows the back end's message on its card, as text; the card can be dismissed
// without a command, and nothing the page shows from the file system runs as markup.
import assert from 'node:assert/strict';
import { writeFile } from 'node:fs/promises';
import path from 'node:path';

import { makeTree } from './support/fixture.mjs';
import { addByPath, cardOf, countsPattern, footerText, statsOf, until, untilMatch, waitForStartup } from './support/main_page.mjs';
import { pageTest } from './support/session.mjs';

const kMarkupName = '<img src=x onerror=alert(1)>';
const kBad = 'rgb(224, 96, 96)';  // --bad

pageTest('failed scans show their message on the card, which can be dismissed', async (session) => {
  const { base } = session.dirs;
  await makeTree(path.join(base, 'empty'), {});
  await writeFile(path.join(base, 'plain.txt'), 'not a folder');
  const cases = [
    { root: path.join(base, 'missing'), message: `cannot access ${path.join(base, 'missing')} (No such file or directory)` },
    { root: path.join(base, 'plain.txt'), message: `${path.join(base, 'plain.txt')} is not a directory` },
    { root: path.join(base, 'empty'), message: `walk of ${path.join(base, 'empty')} found nothing (empty or access denied)` },
  ];
  await waitForStartup(session);
  const { page } = session;
  const footer = await footerText(page);

  for (const { root, message } of cases) {
    await addByPath(page, root);
    const card = cardOf(page, root);
    await until(() => statsOf(card), (text) => text === message, `the message of ${root}`);
    const error = card.locator('.stats').getByText(message, { exact: true });
    assert.equal(await error.evaluate((node) => getComputedStyle(node).color), kBad, 'errors are red');
    assert.ok(await card.getByRole('button', { name: 'Rescan' }).isEnabled(), 'the card stays usable');
    const close = card.getByRole('button', { name: '✕' });
    assert.equal(await close.getAttribute('title'), 'Dismiss');
    assert.equal(await footerText(page), footer, 'a failed scan indexes nothing');
  }
  for (const { root } of cases.slice(0, 2)) {
    await cardOf(page, root).getByRole('button', { name: '✕' }).click();
    await until(() => cardOf(page, root).count(), (n) => n === 0, `the card of ${root} to go`);
  }
  assert.equal(await footerText(page), footer, 'dismissing forgets nothing');

  // Once the empty folder has a file, its Rescan indexes it and ✕ forgets it again.
  const { root } = cases[2];
  const card = cardOf(page, root);
  await writeFile(path.join(root, 'now.txt'), 'now');
  await card.getByRole('button', { name: 'Rescan' }).click();
  await untilMatch(() => statsOf(card), countsPattern({ files: 1, dirs: 0 }), 'the rescanned folder');
  assert.equal(await card.getByRole('button', { name: '✕' }).getAttribute('title'), 'Remove from index (deletes its cache too)');
});

pageTest('names made of markup show as text and run nothing', async (session) => {
  const root = path.join(session.dirs.base, kMarkupName);
  const counts = await makeTree(root, { [`${kMarkupName}.txt`]: 'x', [kMarkupName]: { 'a.txt': 'a' } });
  const missing = path.join(session.dirs.base, 'gone', kMarkupName);
  await waitForStartup(session);
  const { page } = session;

  await addByPath(page, root);
  await untilMatch(() => statsOf(cardOf(page, root)), countsPattern(counts), 'the folder with a markup name indexed');
  await addByPath(page, missing);
  await until(() => statsOf(cardOf(page, missing)), (text) => text === `cannot access ${missing} (No such file or directory)`,
    'the message naming the missing folder');
  assert.equal(await page.locator('img').count(), 0, 'no element was made from a name');
  // An alert would have been reported as a dialog by the session and failed the test.
});
