// The page's settings over restarts while another program holds the user's usual ports: the
// server moves to another port once and is served there again at the next start, so the page's
// origin, and with it its local storage, stays the same (a switch turned on stays on).
import assert from 'node:assert/strict';
import { after, before } from 'node:test';
import net from 'node:net';

import { waitForStartup } from './support/main_page.mjs';
import { pageTest } from './support/session.mjs';

// The user's default port and the ones after it that the server tries (shell/transport.h).
const kFirstPort = 61000 + (process.getuid() % 4000);
const kPortAttempts = 10;

// Listens on 127.0.0.1:`port`; null when another program holds it already (it is taken either way).
function hold(port) {
  return new Promise((resolve) => {
    const server = net.createServer();
    server.once('error', () => resolve(null));
    server.listen(port, '127.0.0.1', () => resolve(server));
  });
}

let held = [];
before(async () => {
  held = await Promise.all(Array.from({ length: kPortAttempts }, (_, i) => hold(kFirstPort + i)));
});
after(async () => {
  await Promise.all(held.filter(Boolean).map((server) => new Promise((resolve) => server.close(resolve))));
});

const portOf = (session) => new URL(session.program.url).port;
const systemAreas = (page) => page.locator('#sysChk');

pageTest('a setting stays over restarts when the usual ports are taken', async (session) => {
  await waitForStartup(session);
  const port = portOf(session);
  assert.equal(await systemAreas(session.page).isChecked(), false);
  await systemAreas(session.page).check();

  for (let start = 1; start <= 2; start += 1) {
    await session.restart({ keepStorage: true });
    await waitForStartup(session);
    assert.equal(portOf(session), port, `the port of start ${start + 1}`);
    assert.equal(await systemAreas(session.page).isChecked(), true, `the setting at start ${start + 1}`);
  }
});
