// served_rows.mjs PROGRAM TREE [RUNS] [USR]: every row of a big result read over the bridge as the
// page reads it, against plocate printing the same paths, on the same machine in the same run.
//
//  - every row: TREE is scanned and "type:file" searched (system rows too) (about 880,000 rows on make_tree's
//    1,000,100 entries); then every row is fetched in calls of 500, one call after the other and
//    as the page's long reads do (ui/main/js/paged_reads.js: a few calls in flight). The anchor:
//    `plocate -i /` over a database of TREE, every path printed into a pipe read to its end.
//  - request to every row (USR, default /usr): "search" of `re`, `*.py` and `ext:png`, then every
//    row of the result fetched the page's way. The anchor: `plocate -i -b` of `re`, `*.py` and
//    `*.png` over a database of USR, from its start to the last path read from its pipe.
//
// The databases are made by updatedb into a temporary folder first. Runs alternate between the
// program and plocate so that the load of a shared machine falls on both alike; prints each
// figure's median of RUNS (default 5) and its ratio to the anchor. Never part of the test suite.
import { spawn, execFileSync } from 'node:child_process';
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';

import { PAGE_ROWS, readPages } from '../../ui/main/js/paged_reads.js';
import { invoke, median, pageUrl, startServed, stopServed } from '../served_program.mjs';

const [program, tree, runsText = '5', usr = '/usr'] = process.argv.slice(2);
if (!program || !tree) {
  console.error('usage: served_rows.mjs PROGRAM TREE [RUNS] [USR]');
  process.exit(2);
}
const runs = Number(runsText);
const kQueries = [
  { query: 're', plocate: 're' },
  { query: '*.py', plocate: '*.py' },
  { query: 'ext:png', plocate: '*.png' },
];

const since = (started) => performance.now() - started;

// Milliseconds from plocate's start to the end of its output, and the paths it printed.
function plocate(db, args) {
  return new Promise((resolve, reject) => {
    const started = performance.now();
    const child = spawn('plocate', ['-d', db, ...args], { stdio: ['ignore', 'pipe', 'inherit'] });
    let lines = 0;
    child.stdout.on('data', (chunk) => {
      for (let at = chunk.indexOf(10); at !== -1; at = chunk.indexOf(10, at + 1)) ++lines;
    });
    child.on('error', reject);
    child.on('close', () => resolve({ ms: since(started), lines }));
  });
}

// Every row of the stored result: one call after the other, or the page's way.
async function fetchAll(url, total, oneByOne) {
  const fetchPage = (offset, count) => invoke(url, 'fetch_results', { offset, count });
  const started = performance.now();
  let rows = 0;
  if (oneByOne) {
    for (let offset = 0; offset < total; offset += PAGE_ROWS) rows += (await fetchPage(offset, Math.min(PAGE_ROWS, total - offset))).length;
  } else {
    rows = (await readPages(total, fetchPage, () => true)).length;
  }
  if (rows !== total) throw new Error(`read ${rows} of ${total} rows`);
  return since(started);
}

// The search, then every row of it the page's way.
async function searchAndFetch(url, query) {
  const started = performance.now();
  const { total } = await invoke(url, 'search', { query });
  await fetchAll(url, total, false);
  return { ms: since(started), total };
}

function database(folder, root) {
  const db = path.join(folder, `${path.basename(root) || 'root'}.db`);
  execFileSync('updatedb', ['-U', root, '-o', db, '-l', '0', '--prune-bind-mounts', 'no', '--prunenames', '', '--prunepaths', '', '--prunefs', '']);
  return db;
}

// Runs `work(url)` against the program serving an index of `root` alone.
async function servedOn(work, root, body) {
  const home = await mkdtemp(path.join(work, 'home-'));
  const runtimeDir = await mkdtemp(path.join(work, 'run-'));
  const served = startServed(program, home, runtimeDir, 'ignore');
  try {
    const url = await pageUrl(served);
    await invoke(url, 'scan_path', { path: root });
    await body(url);
  } finally {
    await stopServed(served, home, runtimeDir);
  }
}

const ratio = (ms, anchor) => `${ms.toFixed(0)} ms = ${(ms / anchor).toFixed(2)}x`;

async function everyRow(work) {
  const db = database(work, tree);
  const anchor = [];
  const oneByOne = [];
  const pageWay = [];
  let rows = 0;
  let paths = 0;
  await servedOn(work, tree, async (url) => {
    for (let run = 0; run < runs; ++run) {
      const printed = await plocate(db, ['-i', '/']);
      anchor.push(printed.ms);
      paths = printed.lines;
      rows = (await invoke(url, 'search', { query: 'type:file', includeSystem: true })).total;
      oneByOne.push(await fetchAll(url, rows, true));
      pageWay.push(await fetchAll(url, rows, false));
    }
  });
  const all = median(anchor);
  console.log(`every row of ${rows} rows in calls of ${PAGE_ROWS}, against plocate -i / printing ${paths} paths (${all.toFixed(0)} ms):`);
  console.log(`  one call after the other: ${ratio(median(oneByOne), all)}`);
  console.log(`  the page's long read:     ${ratio(median(pageWay), all)}`);
}

async function requestToRows(work) {
  const db = database(work, usr);
  const figures = kQueries.map(() => ({ served: [], anchor: [], rows: 0 }));
  await servedOn(work, usr, async (url) => {
    for (let run = 0; run < runs; ++run) {
      for (const [i, { query, plocate: pattern }] of kQueries.entries()) {
        figures[i].anchor.push((await plocate(db, ['-i', '-b', pattern])).ms);
        const served = await searchAndFetch(url, query);
        figures[i].served.push(served.ms);
        figures[i].rows = served.total;
      }
    }
  });
  console.log(`search on ${usr}, request to every row fetched, against plocate -i -b:`);
  for (const [i, { query, plocate: pattern }] of kQueries.entries()) {
    const anchor = median(figures[i].anchor);
    console.log(`  ${query.padEnd(8)} ${figures[i].rows} rows: ${ratio(median(figures[i].served), anchor)} (plocate ${pattern}: ${anchor.toFixed(0)} ms)`);
  }
}

const work = await mkdtemp(path.join(tmpdir(), 'sw-rows-'));
try {
  await everyRow(work);
  await requestToRows(work);
} finally {
  await rm(work, { recursive: true, force: true });
}
