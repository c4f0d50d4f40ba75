// drill_after_scan.mjs PROGRAM DIR [RUNS] [LATER_SECONDS]: a drill in the Disk Space view right
// after a scan, against the same drill once the scan's background work is over.
//
// Each run starts the served program without a display on a fresh home, asks "scan_path" for DIR
// over the bridge as a page would, and as soon as it answers lists the root ("list_dir") and
// drills into the root's largest folder (its first item), then fetches the root's sunburst tree
// ("dir_tree", three levels of 24) - the requests a page sends when a scan ends. After LATER_SECONDS (default 15: the cache save and the live monitor's first batch
// are done) the same two requests are timed again. Prints each run, then the medians and the
// ratio of each call after the scan to the same call later (the goal: at most 1.3). RUNS defaults to 5.
// DRILL_STDERR set shows the program's standard error. Never part of the test suite.
import { mkdtemp } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';

import { invoke, median, pageUrl, startServed, stopServed } from '../served_program.mjs';

const [program, dir, runsText = '5', laterText = '15'] = process.argv.slice(2);
if (!program || !dir) {
  console.error('usage: drill_after_scan.mjs PROGRAM DIR [RUNS] [LATER_SECONDS]');
  process.exit(2);
}
const runs = Number(runsText);
const laterMs = Number(laterText) * 1000;

// Milliseconds of one request and its reply.
async function timed(request) {
  const started = performance.now();
  const reply = await request();
  return { ms: performance.now() - started, reply };
}

// The root listing, the drill into its first folder and the root's sunburst tree.
async function listAndDrill(url, vol) {
  const root = await timed(() => invoke(url, 'list_dir', { vol }));
  const folder = root.reply.items.find((item) => item.is_dir);
  const drill = await timed(() => invoke(url, 'list_dir', { vol, frn: folder.frn }));
  const tree = await timed(() => invoke(url, 'dir_tree', { vol, depth: 3, perNode: 24 }));
  return { root: root.ms, drill: drill.ms, tree: tree.ms };
}

async function oneRun() {
  const home = await mkdtemp(path.join(tmpdir(), 'sw-drill-home-'));
  const runtimeDir = await mkdtemp(path.join(tmpdir(), 'sw-drill-run-'));
  const served = startServed(program, home, runtimeDir, process.env.DRILL_STDERR ? 'inherit' : 'ignore');
  try {
    const url = await pageUrl(served);
    const scanned = await timed(() => invoke(url, 'scan_path', { path: dir }));
    const after = await listAndDrill(url, scanned.reply.vol);
    await new Promise((resolve) => setTimeout(resolve, laterMs));
    const later = await listAndDrill(url, scanned.reply.vol);
    return { scan: scanned.ms, after, later };
  } finally {
    await stopServed(served, home, runtimeDir);
  }
}

const results = [];
const calls = (c) => `root ${c.root.toFixed(1)} ms, drill ${c.drill.toFixed(1)} ms, tree ${c.tree.toFixed(1)} ms`;
const describe = (r) => `scan ${r.scan.toFixed(0)} ms; after it: ${calls(r.after)}; ${laterMs / 1000} s later: ${calls(r.later)}`;
for (let run = 0; run < runs; ++run) {
  results.push(await oneRun());
  console.log(`run ${run + 1}: ${describe(results.at(-1))}`);
}
const of = (pick) => median(results.map(pick));
const summary = {
  scan: of((r) => r.scan),
  after: { root: of((r) => r.after.root), drill: of((r) => r.after.drill), tree: of((r) => r.after.tree) },
  later: { root: of((r) => r.later.root), drill: of((r) => r.later.drill), tree: of((r) => r.later.tree) },
};
console.log(`median of ${runs}: ${describe(summary)}`);
const ratio = (call) => (summary.after[call] / summary.later[call]).toFixed(2);
console.log(
  `after the scan / ${laterMs / 1000} s later: root listing ${ratio('root')}x, drill ${ratio('drill')}x, ` +
    `sunburst tree ${ratio('tree')}x`,
);
