// Speed of the Disk Space view on a location of about 1,000,000 entries, in headless Chromium
// against the real program (build/src/main/seekwell). Prints figures; asserts nothing.
//
//   node bench/space/space_view_bench.mjs [entries]     (default 1000000)
//
// The location is 100 folders of 100 folders of files; the files are hard links to one source
// per top folder (4 KB to 64 KB) outside it, so a million entries cost directory entries only,
// while the index still counts each link's blocks. Measured, each as the median of several runs:
//   - drill: from the click on a folder row to the first animation frame after the list and
//     the treemap of that folder are in place (sizes from the index; then with age colours,
//     where the back end serves the folder ages from its cached aggregate);
//   - sunburst: one redraw of a top folder's three-ring sunburst (layout and paint, tree in
//     memory), and the time to fetch that tree.
import { link, mkdir, writeFile } from 'node:fs/promises';
import path from 'node:path';

import { launchBrowser, openPage } from '../../tests/e2e/support/browser.mjs';
import { makeTempDirs, makeTree } from '../../tests/e2e/support/fixture.mjs';
import { addByPath, cardOf, statsOf, until } from '../../tests/e2e/support/main_page.mjs';
import { runConsole, startProgram } from '../../tests/e2e/support/program.mjs';

const wanted = Number(process.argv[2] || 1_000_000);
const kTop = 100;
const kMid = 100;
const kRuns = 7;

async function makeLocation(base) {
  const root = path.join(base, 'million');
  const perFolder = Math.max(1, Math.round((wanted - kTop - kTop * kMid) / (kTop * kMid)));
  let entries = 0;
  for (let d = 0; d < kTop; d += 1) {
    // One source per top folder keeps every source below the file system's link limit.
    const source = path.join(base, `source-${d}`);
    await writeFile(source, Buffer.alloc(4096 * (1 + (d % 16)), 1));
    const links = [];
    for (let e = 0; e < kMid; e += 1) {
      const folder = path.join(root, `d${d}`, `e${e}`);
      await mkdir(folder, { recursive: true });
      for (let f = 0; f < perFolder; f += 1) links.push(path.join(folder, `f${f}.bin`));
    }
    await Promise.all(links.map((to) => link(source, to)));
    entries += 1 + kMid + links.length;
  }
  return { root, entries };
}

// Runs `action` in the page and waits for the next listing of the location's root.
async function backAtRoot(page, action) {
  await page.evaluate(() => { window.benchBefore = currentListing; });
  await page.evaluate(action);
  await page.waitForFunction(() => currentListing !== window.benchBefore && currentListing.frn === 5);
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

// In the page: clicks the row of `name` and resolves with the ms to the first frame painted
// after the folder's list and treemap are in place.
function timedDrill(page, name) {
  return page.evaluate((folder) => new Promise((resolve) => {
    const before = currentListing;
    const row = [...document.querySelectorAll('#children .row.dir')].find((r) => r.querySelector('.nm').textContent.endsWith(' ' + folder));
    const start = performance.now();
    row.click();
    const watch = () => {
      if (currentListing !== before && renderSeq > 0 && tiles.length > 0 && tiles[0].item === treemapEntries(currentListing)[0]) {
        requestAnimationFrame(() => resolve(performance.now() - start));
      } else {
        requestAnimationFrame(watch);
      }
    };
    requestAnimationFrame(watch);
  }), name);
}

async function drills(page, label) {
  const times = [];
  for (let run = 0; run < kRuns; run += 1) {
    times.push(await timedDrill(page, `d${run}`));
    await backAtRoot(page, () => goUp());
  }
  console.log(`drill (${label}): median ${median(times).toFixed(1)} ms, min ${Math.min(...times).toFixed(1)} ms, max ${Math.max(...times).toFixed(1)} ms`);
}

const dirs = await makeTempDirs();
let program = null;
let browser = null;
try {
  const seedRoot = path.join(dirs.base, 'seed');
  await makeTree(seedRoot, { 'seed.txt': 'seed' });
  await runConsole(dirs, ['--bench', seedRoot, 'save']);
  const madeAt = Date.now();
  const { root, entries } = await makeLocation(dirs.base);
  console.log(`location: ${entries.toLocaleString('en-GB')} entries made in ${((Date.now() - madeAt) / 1000).toFixed(1)} s`);
  program = await startProgram(dirs);
  browser = await launchBrowser();
  const { page } = await openPage(browser, program.url);
  await page.locator('#addCard').waitFor();
  await addByPath(page, root);
  await until(() => statsOf(cardOf(page, root)), (text) => /^[\d,]+ files · /.test(text), 'the scan');
  await cardOf(page, root).getByRole('button', { name: 'Explore' }).click();
  await page.waitForFunction((r) => currentListing && currentListing.path === r && currentListing.items.length > 0, root);

  await drills(page, 'sizes from the index');
  await backAtRoot(page, () => setColorMode('age'));
  await drills(page, 'age colours, cached aggregate');
  await backAtRoot(page, () => setColorMode('size'));

  // The sunburst of one top folder: at the location root the disk's free space dwarfs it.
  await page.evaluate(() => { window.benchBefore = currentListing; drill(currentListing.items.find((item) => item.name === 'd0')); });
  await page.waitForFunction(() => currentListing !== window.benchBefore && navStack.length === 2);
  const fetches = [];
  for (let run = 0; run < kRuns; run += 1) {
    fetches.push(await page.evaluate(async () => {
      const start = performance.now();
      await fetchTree();
      return performance.now() - start;
    }));
  }
  await page.locator('#sbBtn').click();
  await page.waitForFunction(() => spaceView === 'sunburst' && sbArcs.length > 0 && animRAF === null);
  const timeRedraws = () => page.evaluate(() => {
    const times = [];
    for (let run = 0; run < 15; run += 1) {
      const start = performance.now();
      drawSunburst(false);
      times.push(performance.now() - start);
    }
    return { times, arcs: sbArcs.length };
  });
  const report = (label, { times, arcs }) => console.log(`sunburst redraw (${label}, ${arcs} wedges): ` +
    `median ${median(times).toFixed(1)} ms, max ${Math.max(...times).toFixed(1)} ms`);
  report('d0 of the location', await timeRedraws());
  console.log(`sunburst tree fetch (depth 3, 24 per node): median ${median(fetches).toFixed(1)} ms`);
  // The fullest tree a request can give, 24 entries per node on three levels, with sizes
  // falling off so that as many wedges as the angle threshold allows are drawn.
  await page.evaluate(() => {
    let next = 1;
    const node = (depth, size) => {
      const children = [];
      if (depth < 3) {
        const weights = Array.from({ length: 24 }, (_, i) => 1 / (i + 1));
        const sum = weights.reduce((a, b) => a + b, 0);
        for (const w of weights) children.push(node(depth + 1, Math.max(1, Math.round((size * w) / sum))));
      }
      return { frn: next++, name: `n${next}`, is_dir: depth < 3, size, mtime_ms: 0, truncated: 0, children };
    };
    sbTree = node(0, 1e12);
  });
  report('fullest tree', await timeRedraws());
} finally {
  await browser?.close();
  await program?.stop().catch((error) => console.error(error.message));
  await dirs.remove();
}
