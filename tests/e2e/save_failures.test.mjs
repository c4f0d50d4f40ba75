// Saves that fail are told, against the real program: a location whose index cannot be written to
// its cache says so on its card (also after a reload), and hiding a folder when the settings
// cannot be saved shows why beside the hidden folders, as the keeper panel does for its rules. The failures are made by putting a file
// where the cache folder goes and a folder where the settings file goes. Leaves a screenshot.
import assert from 'node:assert/strict';
import { mkdir, rm, writeFile } from 'node:fs/promises';
import path from 'node:path';

import { cardOf, until, untilMatch, waitForStartup } from './support/main_page.mjs';
import { scanFixture, screenshot, search } from './support/search_page.mjs';
import { pageTest } from './support/session.mjs';

const kNotCached = /^Not cached to disk \(.+\): this location will be gone after a restart\.$/;
const kNotSaved = /^ · The settings could not be saved \(.+\)\. The change holds until Seekwell quits\.$/;

pageTest('a location that cannot be cached and a hidden folder that cannot be saved say so', async (session) => {
  const appFolder = path.join(session.dirs.home, '.local/share/Brambleway/Seekwell');
  await waitForStartup(session);
  await rm(path.join(appFolder, 'indexes'), { recursive: true, force: true });
  await writeFile(path.join(appFolder, 'indexes'), 'in the way');
  await mkdir(path.join(appFolder, 'settings.json'));

  const root = await scanFixture(session, { photos: { 'holiday.jpg': 'jpg' }, 'notes.txt': 'notes' });
  let { page } = session;
  const note = () => cardOf(page, root).locator('.cacheNote');
  await untilMatch(() => note().innerText(), kNotCached, 'the card\'s word on its cache');

  await search(page, 'holiday');
  await page.locator(`#spacer .hit[data-path="${path.join(root, 'photos', 'holiday.jpg')}"]`).click({ button: 'right' });
  await page.locator('#ctxExclude').click();
  await untilMatch(() => page.locator('#exChips .exfail').innerText(), kNotSaved, 'the reason the hidden folder is not kept');
  assert.equal(await page.locator('#exChips .exchip').count(), 1, 'the folder is hidden until the program quits');
  await until(() => page.locator('#spacer .hit').count(), (n) => n === 0, 'the hidden folder\'s file gone from the list');
  await screenshot(page, 'save-failures.png');

  // The keeper rules hold until the program quits too, and their panel says why they were not kept.
  await page.locator('#tabs .tab[data-view="dupes"]').click();
  await page.locator('#keeperBtn').click();
  await page.locator('#kpTiebreak').selectOption('oldest');
  await untilMatch(() => page.locator('#kpSaveFailure').innerText(), /^The settings could not be saved \(.+\)\. The change holds until Seekwell quits\.$/,
    'the reason the keeper rules are not kept');
  await page.locator('#kpClose').click();
  await page.locator('#tabs .tab[data-view="search"]').click();

  await page.reload();
  await waitForStartup(session);
  await untilMatch(() => note().innerText(), kNotCached, 'the card\'s word after a reload');
});
