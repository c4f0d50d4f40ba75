// The Move to Trash dialog tells what the back end refused and what went without its restore
// record: the Trash's own folders and the program's data folder picked by hand are held back
// with the back end's reason, and a move whose record could not be written is named as one that
// cannot be put back from the Trash.
import assert from 'node:assert/strict';
import { mkdir, readFile, stat, writeFile } from 'node:fs/promises';
import path from 'node:path';

import { until, untilMatch, waitForStartup } from './support/main_page.mjs';
import { artifactsDir, pageTest } from './support/session.mjs';

// Puts these hand picks in the Collector and opens its confirmation; answers its title.
async function askToTrash(page, picks) {
  await page.evaluate((paths) => {
    for (const pick of paths) collectorAdd(pick, 0, true, true);
    updateCollector();
  }, picks);
  await page.locator('#collectorBtn').click();
  await page.locator('#cpDelete').click();
  return until(() => page.locator('#cmTitle').innerText(), (text) => !text.startsWith('Checking'), 'the check before the Trash');
}

pageTest('the Trash and the data folder are refused, and a move without its restore record is named', async (session) => {
  await waitForStartup(session);
  const { page } = session;
  const share = path.join(session.dirs.home, '.local/share');
  const info = path.join(share, 'Trash/info');
  const data = path.join(share, 'Brambleway/Seekwell');
  await mkdir(info, { recursive: true });
  await writeFile(path.join(info, 'old.txt.trashinfo'), '[Trash Info]\nPath=/old.txt\n');
  const file = path.join(session.dirs.base, 'notes.txt');
  await writeFile(file, 'notes');

  // The back end answers as on a full disk: the file went, its record did not.
  await page.route((url) => url.pathname === '/invoke/delete_paths', async (request) => {
    const response = await request.fetch();
    const reply = await response.json();
    reply.unrecorded = reply.moved;
    reply.error = `could not move to Trash: the restore record of ${file} is empty: No space left on device`;
    await request.fulfill({ response, json: reply });
  });
  assert.match(await askToTrash(page, [info, data, file]), /^Move 3 items /);
  await page.locator('#cmOk').click();
  await untilMatch(() => page.locator('#cmTitle').innerText(), /^Moved 1 item to the Trash; 2 did not go$/, 'the outcome');
  const body = await page.locator('#cmBody').innerText();
  assert.match(body, /Moved, but its restore record could not be written: it cannot be put back from the Trash:\n.*notes\.txt/);
  assert.ok(body.includes(`${info} is part of the Trash (1):`), body);
  assert.ok(body.includes(`${data} holds Seekwell's own data (1):`), body);
  await mkdir(artifactsDir, { recursive: true });
  await page.screenshot({ path: path.join(artifactsDir, 'trash-records-refused-and-unrecorded.png') });

  assert.equal(await readFile(path.join(info, 'old.txt.trashinfo'), 'utf8'), '[Trash Info]\nPath=/old.txt\n');
  assert.ok((await stat(data)).isDirectory());
  await assert.rejects(stat(file));
});
