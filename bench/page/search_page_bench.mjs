// Search view speed in the browser, on a generated location of 1,000,000 files and folders:
// from the last key to the first rows painted, for a rare term and for a common one, and the
// longest frames while the list of the common term scrolls from top to bottom. Prints figures;
// asserts nothing.
//
//   node bench/page/search_page_bench.mjs [ENTRIES]      (build first: scripts/build)
//
// The tree comes from bench/scan's generator (sparse files, so it costs inodes, not data) and is
// cached with the program's "--bench <path> save", so the program under test restores it at start.
// Typing latency is the time from the key event to the first animation frame after the list's
// rows changed, as the page itself sees them; the typing pause of the page is included.
import { execFile } from 'node:child_process';
import { writeFile } from 'node:fs/promises';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';

import { launchBrowser, openPage } from '../../tests/e2e/support/browser.mjs';
import { makeTempDirs } from '../../tests/e2e/support/fixture.mjs';
import { runConsole, startProgram } from '../../tests/e2e/support/program.mjs';
import { until } from '../../tests/e2e/support/main_page.mjs';

const repoRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const entries = Number(process.argv[2] || 1_000_000);
const kRareName = 'zebra-unique-needle.txt';
const kRuns = 7;
// Terms of the generator's names, tried in this order for the one nearest 150,000 hits.
const kCommonCandidates = ['.j,-', '_,-', '_', '.j'];
const kCommonTarget = 150_000;

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const fmtMs = (ms) => ms.toFixed(1) + ' ms';
const summaryText = (page) => page.locator('#searchMeta').innerText();

async function main() {
  const dirs = await makeTempDirs();
  let program = null;
  let browser = null;
  try {
    const root = path.join(dirs.base, 'big');
    let started = Date.now();
    await promisify(execFile)(path.join(repoRoot, 'build/bench/scan/sw_make_tree'), [root, String(entries)], { maxBuffer: 1 << 24 });
    await writeFile(path.join(root, kRareName), 'needle');
    console.log(`tree of ${entries.toLocaleString('en-GB')} entries made in ${((Date.now() - started) / 1000).toFixed(1)} s`);
    started = Date.now();
    await runConsole(dirs, ['--bench', root, 'save']);
    console.log(`index cached in ${((Date.now() - started) / 1000).toFixed(1)} s`);

    program = await startProgram(dirs);
    browser = await launchBrowser();
    const { page, problems } = await openPage(browser, program.url);
    await until(() => page.locator('#query').isEnabled(), (on) => on, 'the restored index');

    const common = await pickCommonTerm(page);
    console.log(`common term "${common.term}": ${common.total.toLocaleString('en-GB')} hits`);
    for (const [label, term] of [['rare term', 'zebra-unique-needle'], ['common term', common.term]]) {
      const times = [];
      for (let run = 0; run < kRuns; run += 1) times.push(await lastKeyToRows(page, term));
      console.log(`${label} "${term}": last key to rows painted, median ${fmtMs(median(times))}, ` +
                  `min ${fmtMs(Math.min(...times))}, max ${fmtMs(Math.max(...times))} (${kRuns} runs, 80 ms typing pause included)`);
    }
    const frames = await scrollTopToBottom(page);
    console.log(`scrolling ${frames.rows.toLocaleString('en-GB')} rows top to bottom in ${frames.frames} frames: ` +
                `longest frame ${fmtMs(frames.longest)}, 99th percentile ${fmtMs(frames.p99)}, ` +
                `frames over 50 ms: ${frames.over50}, long tasks: ${frames.longTasks} (longest ${fmtMs(frames.longestTask)})`);
    for (const line of frames.slow) console.log('  ' + line);
    if (problems.length > 0) console.log('page problems:', problems);
  } finally {
    await browser?.close();
    await program?.stop().catch((error) => console.error(error.message));
    await dirs.remove();
  }
}

async function searchFor(page, text) {
  await page.locator('#searchMeta').evaluate((meta) => { meta.textContent = ''; });
  await page.locator('#query').fill(text);
  const summary = await until(() => summaryText(page), (t) => /^[\d,]+ matches/.test(t), `the summary of "${text}"`);
  return Number(summary.match(/^([\d,]+)/)[1].replace(/,/g, ''));
}

async function pickCommonTerm(page) {
  let best = null;
  for (const term of kCommonCandidates) {
    const total = await searchFor(page, term);
    console.log(`  candidate "${term}": ${total.toLocaleString('en-GB')} hits`);
    if (!best || Math.abs(total - kCommonTarget) < Math.abs(best.total - kCommonTarget)) best = { term, total };
  }
  return best;
}

// Types the term but its last letter and lets that search finish, then measures the last key.
async function lastKeyToRows(page, term) {
  const typed = term.slice(0, -1);
  if (typed === '') await page.locator('#query').fill('');
  else await searchFor(page, typed);
  await page.waitForFunction((empty) => !searchBusy && (empty || document.querySelector('#spacer .hit')), typed === '');
  await page.evaluate(() => {
    window.__bench = new Promise((resolve) => {
      let keyAt = null;
      const box = document.getElementById('query');
      box.addEventListener('keydown', (event) => { keyAt = event.timeStamp; }, { once: true });
      new MutationObserver((changes, observer) => {
        if (keyAt === null || !document.querySelector('#spacer .hit')) return;
        observer.disconnect();
        requestAnimationFrame(() => resolve(performance.now() - keyAt));
      }).observe(document.getElementById('spacer'), { childList: true });
    });
  });
  await page.locator('#query').press(term.at(-1));
  return page.evaluate(() => window.__bench);
}

// Scrolls the list by a fixed step every animation frame until the bottom, recording frame gaps
// and long tasks.
function scrollTopToBottom(page) {
  return page.evaluate(() => new Promise((resolve) => {
    const list = document.getElementById('results');
    const longTasks = [];
    const observer = new PerformanceObserver((entries) => longTasks.push(...entries.getEntries().map((e) => e.duration)));
    observer.observe({ type: 'longtask' });
    const gaps = [];
    const slow = [];
    const step = list.clientHeight * 3;
    let last = performance.now();
    list.scrollTop = 0;
    const frame = (now) => {
      gaps.push(now - last);
      if (now - last > 50) slow.push(`frame ${gaps.length} at row ${Math.round(list.scrollTop / ROW)}: ${(now - last).toFixed(1)} ms`);
      last = now;
      if (list.scrollTop + list.clientHeight >= list.scrollHeight - 1) {
        observer.disconnect();
        const sorted = [...gaps].sort((a, b) => a - b);
        resolve({
          rows: resultTotal, frames: gaps.length, longest: sorted.at(-1), p99: sorted[Math.floor(sorted.length * 0.99)],
          over50: gaps.filter((gap) => gap > 50).length, slow, longTasks: longTasks.length, longestTask: Math.max(0, ...longTasks),
        });
        return;
      }
      list.scrollTop += step;
      requestAnimationFrame(frame);
    };
    requestAnimationFrame(frame);
  }));
}

await main();
