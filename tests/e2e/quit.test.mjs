// Quitting without a tray (stock GNOME has none): the settings panel's "Quit Seekwell" ends the
// real program through its exit sequence, caches saved, with status 0.
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import path from 'node:path';

import { until, waitForStartup } from './support/main_page.mjs';
import { pageTest } from './support/session.mjs';

// Once the program has gone the page can no longer reach it; those failed loads are no fault.
const lostServer = (problem) => /^console error: Failed to load resource: net::ERR_/.test(problem);

pageTest('"Quit Seekwell" in the settings panel ends the program through its exit sequence', async (session) => {
  await waitForStartup(session);
  const { page } = session;
  await page.locator('#cogBtn').click();
  assert.equal(await page.locator('#quitBtn').innerText(), 'Quit Seekwell');
  const { problems } = session.opened;
  Object.defineProperty(problems, 'push', {
    value: (...found) => Array.prototype.push.apply(problems, found.filter((problem) => !lostServer(problem))),
  });
  await page.locator('#quitBtn').click();
  const logFile = path.join(session.dirs.home, '.local/share/Brambleway/Seekwell/updater.log');
  // The program ends by itself: its exit sequence says goodbye before the test stops anything.
  const log = await until(() => readFile(logFile, 'utf8').catch(() => ''), (text) => text.includes('goodbye'), 'the exit sequence');
  await session.program.stop();  // resolves once the program has ended, with status 0
  assert.match(log, /quit_app: exiting\n(.*\n)*.*exit: saving index caches\n(.*\n)*.*exit: caches saved in \d+ ms; goodbye/);
});
