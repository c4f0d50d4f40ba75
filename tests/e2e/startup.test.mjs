// What the main page shows once it has started on Linux: the shared skeleton, the Linux wording
// (no Full Disk Access banner), one card per local disk, the add card, the footer; and the tabs.
// Leaves a screenshot of the page in the artifacts folder.
import assert from 'node:assert/strict';
import { mkdir } from 'node:fs/promises';
import path from 'node:path';

import { cardOf, footerText, statsOf, waitForStartup } from './support/main_page.mjs';
import { artifactsDir, pageTest } from './support/session.mjs';

const invoke = (page, name) => page.evaluate((command) => window.__SHELL__.invoke(command), name);

pageTest('the started page speaks Linux and lays out disks, add card and footer', async (session) => {
  await waitForStartup(session);
  const { page } = session;
  const platform = await invoke(page, 'platform_info');
  assert.equal(platform.os, 'linux');

  assert.equal(await page.title(), 'Seekwell');
  assert.equal(await page.locator('header h1').innerText(), 'Seekwell');
  assert.equal(await page.locator('header .sub').innerText(), 'instant file search & disk space analyzer · by Brambleway');
  assert.equal(await page.locator('#footVersion').innerText(), `Seekwell ${platform.version}`);
  assert.equal(await footerText(page), '1 location indexed — 1 files + folders in memory');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'query', 'the first index puts the focus in the query box');
  assert.equal(await page.locator('body').evaluate((body) => getComputedStyle(body).backgroundColor), 'rgb(22, 24, 29)');
  const widths = await page.locator('#volumes > *').evaluateAll((cards) => cards.map((card) => card.getBoundingClientRect().width));
  assert.deepEqual(widths, widths.map(() => 340), 'every card is 340 px wide');

  // Linux wording: nothing about Finder, macOS or Full Disk Access.
  assert.equal(await page.locator('#fdaBanner').isVisible(), false, 'no Full Disk Access banner');
  const sysTip = await page.locator('#sysToggle').getAttribute('title');
  assert.match(sysTip, /Linux system areas/);
  assert.doesNotMatch(sysTip, /macOS|Library folders/);
  for (const selector of ['#ctxmenu [data-act="reveal"]', '#openLocBtn']) {
    const text = await page.locator(selector).textContent();
    assert.match(text, /file manager/, selector);
  }
  assert.doesNotMatch(await page.locator('#openLocBtn').getAttribute('title'), /Finder/);
  assert.equal(await page.locator('#cpDelete').textContent(), 'Move to Trash…');
  assert.equal(await page.locator('#cmOk').textContent(), 'Move to Trash');

  // One card per local disk, in reply order, titled with its label; "/" is the startup disk.
  const volumes = await invoke(page, 'list_volumes');
  const local = volumes.filter((volume) => !volume.remote);
  // (The seed's card may come before them when its restore is reported while the page starts.)
  const titles = await page.locator('#volumes > *').evaluateAll((cards) => cards.map((card) => card.querySelector('.title').textContent));
  assert.deepEqual(titles.filter((title) => title !== session.seedRoot), [...local.map((volume) => volume.label), 'Add a folder or drive']);
  assert.equal(local[0].root, '/');
  const startup = cardOf(page, local[0].label);
  assert.equal(await startup.locator('.kind').innerText(), 'startup disk');
  assert.equal(await statsOf(startup), 'Not scanned.');
  assert.ok(await startup.getByRole('button', { name: 'Scan' }).isEnabled());
  assert.match(await startup.locator('.cap').innerText(), /^\d+\.\d [KMGT]?B disk · \d+% full$/);
  assert.equal(await cardOf(page, session.seedRoot).locator('.kind').innerText(), 'folder');

  // The add card comes last, with its three ways of adding a location.
  const addCard = page.locator('#volumes > *').last();
  assert.equal(await addCard.getAttribute('id'), 'addCard');
  assert.ok(await addCard.getByText('Add a folder or drive', { exact: true }).isVisible());
  assert.ok(await addCard.getByRole('button', { name: 'Choose folder…' }).isVisible());
  assert.equal(await page.locator('#pathInput').getAttribute('placeholder'), '…or paste a path');
  assert.equal(await page.locator('#pathGo').innerText(), 'Add');
  const shares = volumes.filter((volume) => volume.remote);
  assert.equal(await addCard.getByText('Mounted shares & drives', { exact: true }).count(), shares.length ? 1 : 0);

  await mkdir(artifactsDir, { recursive: true });
  await page.screenshot({ path: path.join(artifactsDir, 'main-page.png') });

  // Without a display there is no folder chooser: its failure changes nothing.
  const cards = await page.locator('#volumes > *').count();
  const chooser = page.waitForResponse((response) => new URL(response.url()).pathname === '/invoke/pick_folder');
  await addCard.getByRole('button', { name: 'Choose folder…' }).click();
  await chooser;
  // Separators alone name no location.
  await page.locator('#pathInput').fill('//');
  await page.locator('#pathInput').press('Enter');
  assert.equal(await page.locator('#pathInput').inputValue(), '');
  assert.equal(await page.locator('#volumes > *').count(), cards, 'no card was added');
});

pageTest('tabs switch the view', async (session) => {
  await waitForStartup(session);
  const { page } = session;
  const tabs = page.locator('#tabs [data-view]');
  assert.deepEqual(await tabs.allInnerTexts(), ['Search', 'Disk Space', 'Duplicates']);
  const shown = async () => ({
    tabs: await tabs.evaluateAll((all) => all.filter((tab) => tab.classList.contains('active')).map((tab) => tab.dataset.view)),
    views: await page.locator('[id^="view-"]').evaluateAll((all) => all.filter((view) => getComputedStyle(view).display !== 'none').map((view) => view.id)),
  });
  assert.deepEqual(await shown(), { tabs: ['search'], views: ['view-search'] });
  for (const [text, view] of [['Disk Space', 'space'], ['Duplicates', 'dupes'], ['Search', 'search']]) {
    await page.locator('#tabs').getByRole('button', { name: text, exact: true }).click();
    assert.deepEqual(await shown(), { tabs: [view], views: [`view-${view}`] }, text);
  }
});
