// drill_after_scan.mjs PROGRAM DIR [RUNS] [LATER_SECONDS]: a drill in the Disk Space view right
// after a scan, against the same drill once the scan's background work is over.
//
// Each run starts the served program without a display on a fresh home, asks "scan_path" for DIR
// over the bridge as a page would, and as soon as it answers lists the root ("list_dir") and
// drills into the root's largest folder (its first item) - the requests a page sends when a
// scan ends. After LATER_SECONDS (default 15: the cache save and the live monitor's first batch
// are done) the same two requests are timed again. Prints each run, then the medians and the
// ratio of the drill after the scan to the later one (the goal: at most 1.3). RUNS defaults to 5.
// Never part of the test suite.
import { spawn } from 'node:child_process';
import { readFile, mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';

const [program, dir, runsText = '5', laterText = '15'] = process.argv.slice(2);
if (!program || !dir) {
  console.error('usage: drill_after_scan.mjs PROGRAM DIR [RUNS] [LATER_SECONDS]');
  process.exit(2);
}
const runs = Number(runsText);
const laterMs = Number(laterText) * 1000;
const kAddressLine = /the page address is in (.+)$/m;

function env(home, runtimeDir) {
  const out = { ...process.env, HOME: home, XDG_RUNTIME_DIR: runtimeDir };
  for (const name of ['DISPLAY', 'WAYLAND_DISPLAY', 'XDG_DATA_HOME', 'XDG_CONFIG_HOME', 'XDG_CACHE_HOME', 'XDG_STATE_HOME'])
    delete out[name];
  return out;
}

async function invoke(url, name, args) {
  const page = new URL(url);
  const response = await fetch(`${page.origin}/invoke/${name}`, {
    method: 'POST',
    headers: { 'X-Seekwell-Secret': page.searchParams.get('s'), Origin: page.origin, 'Content-Type': 'application/json' },
    body: JSON.stringify(args),
  });
  if (!response.ok) throw new Error(`${name}: ${await response.text()}`);
  return response.json();
}

// Milliseconds of one request and its reply.
async function timed(request) {
  const started = performance.now();
  const reply = await request();
  return { ms: performance.now() - started, reply };
}

// The root listing and the drill into its first folder.
async function listAndDrill(url, vol) {
  const root = await timed(() => invoke(url, 'list_dir', { vol }));
  const folder = root.reply.items.find((item) => item.is_dir);
  const drill = await timed(() => invoke(url, 'list_dir', { vol, frn: folder.frn }));
  return { root: root.ms, drill: drill.ms };
}

async function oneRun() {
  const home = await mkdtemp(path.join(tmpdir(), 'sw-drill-home-'));
  const runtimeDir = await mkdtemp(path.join(tmpdir(), 'sw-drill-run-'));
  const child = spawn(program, [], { env: env(home, runtimeDir), stdio: ['ignore', 'pipe', process.env.DRILL_STDERR ? 'inherit' : 'ignore'] });
  const exited = new Promise((resolve) => child.on('exit', resolve));
  try {
    let stdout = '';
    child.stdout.setEncoding('utf8');
    const addressFile = await new Promise((resolve, reject) => {
      child.stdout.on('data', (chunk) => {
        stdout += chunk;
        const match = kAddressLine.exec(stdout);
        if (match) resolve(match[1]);
      });
      exited.then(() => reject(new Error(`${program} ended before serving`)));
    });
    const url = (await readFile(addressFile, 'utf8')).trim();
    const scanned = await timed(() => invoke(url, 'scan_path', { path: dir }));
    const after = await listAndDrill(url, scanned.reply.vol);
    await new Promise((resolve) => setTimeout(resolve, laterMs));
    const later = await listAndDrill(url, scanned.reply.vol);
    return { scan: scanned.ms, after, later };
  } finally {
    child.kill('SIGTERM');
    await exited;
    await rm(home, { recursive: true, force: true });
    await rm(runtimeDir, { recursive: true, force: true });
  }
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const results = [];
const describe = (r) =>
  `scan ${r.scan.toFixed(0)} ms; after it: root ${r.after.root.toFixed(1)} ms, drill ${r.after.drill.toFixed(1)} ms; ` +
  `${laterMs / 1000} s later: root ${r.later.root.toFixed(1)} ms, drill ${r.later.drill.toFixed(1)} ms`;
for (let run = 0; run < runs; ++run) {
  results.push(await oneRun());
  console.log(`run ${run + 1}: ${describe(results.at(-1))}`);
}
const of = (pick) => median(results.map(pick));
const summary = {
  scan: of((r) => r.scan),
  after: { root: of((r) => r.after.root), drill: of((r) => r.after.drill) },
  later: { root: of((r) => r.later.root), drill: of((r) => r.later.drill) },
};
console.log(`median of ${runs}: ${describe(summary)}`);
console.log(
  `drill after the scan / the later drill: ${(summary.after.drill / summary.later.drill).toFixed(2)}x; ` +
    `root listing: ${(summary.after.root / summary.later.root).toFixed(2)}x`,
);
