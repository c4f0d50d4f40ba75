// A location with more folders than the system lets the program watch: the card says how many are
// not followed and why instead of "● live", and goes back to "● live" once watches are free
// again (another location forgotten). The limit is the kernel's own, set for the program alone.
import assert from 'node:assert/strict';
import { mkdir, writeFile } from 'node:fs/promises';
import path from 'node:path';

import { artifactsDir } from './support/session.mjs';
import { makeTree } from './support/fixture.mjs';
import {
  addByPath, cardOf, countsPattern, statsOf, untilMatch, waitForStartup,
} from './support/main_page.mjs';
import { pageTest } from './support/session.mjs';

const kFolders = 30;
const kShort = 2;  // watches the tree lacks while the seed location holds its own

// Each followed location watches its root, its folders and every folder above its root; the seed
// location (one folder) and the tree both lie in the test's base folder.
const above = (dirs) => dirs.base.split('/').length - 1;
const limitFor = (dirs) => (above(dirs) + 1) + (above(dirs) + 1 + kFolders) - kShort;

function folders() {
  const tree = {};
  for (let d = 0; d < kFolders; d += 1) tree[`folder-${d}`] = {};
  tree['folder-0']['note.txt'] = 'note';
  return tree;
}

pageTest('a location beyond the watch limit says how many folders are not followed, and is live again once watches are free', async (session) => {
  const root = path.join(session.dirs.base, 'tree');
  const counts = await makeTree(root, folders());
  await waitForStartup(session);
  const { page } = session;
  await addByPath(page, root);
  const card = cardOf(page, root);
  // The scan's reply may come before the monitor has placed its watches: the update that follows
  // tells the count, with the changes applied so far.
  const limited = await untilMatch(() => statsOf(card),
    /\n(.* )?live, except 2 folders: the system's limit of watched folders is reached — raise fs\.inotify\.max_user_watches( \(\d+ changes? applied\))?$/,
    'the card to tell the folders not followed');
  assert.match(limited, countsPattern(counts));
  assert.match(session.program.output(), new RegExp(`\\[${root}\\] inotify watch limit reached after \\d+ folders`));
  assert.equal(await card.locator('.stats .warn').count(), 1, 'the marker is a warning');
  await mkdir(artifactsDir, { recursive: true });
  await page.screenshot({ path: path.join(artifactsDir, 'watch-limit-card.png') });

  // Forgetting the seed location gives its watches back: the tree's folders get theirs.
  await cardOf(page, session.seedRoot).getByRole('button', { name: '✕' }).click();
  await untilMatch(() => statsOf(card), /\n● live — [\d,]+ changes? applied$/, 'the card to be live again');
  assert.match(session.program.output(), new RegExp(`\\[${root}\\] every folder is followed again`));
  await writeFile(path.join(root, `folder-${kFolders - 1}`, 'new.txt'), 'new');
  await untilMatch(() => statsOf(card), countsPattern({ files: counts.files + 1, dirs: counts.dirs }), 'the new file');
}, { watchLimit: limitFor });
