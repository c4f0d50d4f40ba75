// The search row against the real program: the query box keeps its width however long the result
// summary beside it grows (more locations, "not indexed" disks, "name order"); the summary is cut.
import assert from 'node:assert/strict';

import { waitForStartup } from './support/main_page.mjs';
import { search } from './support/search_page.mjs';
import { pageTest } from './support/session.mjs';

pageTest('the search box keeps its width as the summary grows', async (session) => {
  await waitForStartup(session);
  const { page } = session;
  const width = () => page.locator('#query').evaluate((box) => box.getBoundingClientRect().width);
  const before = await width();
  await search(page, 'seed');
  const summary = page.locator('#searchMeta');
  const shortWidth = await width();
  await summary.evaluate((meta) => { meta.textContent += ' · searched a location with a very long name indeed'.repeat(6); });
  assert.equal(await width(), shortWidth, 'a long summary does not narrow the box');
  assert.equal(shortWidth, before, 'nor does the first one');
  const row = await page.locator('#searchRow').evaluate((node) => node.scrollWidth <= node.clientWidth);
  assert.ok(row, 'the summary is cut inside the row');
});
