// served_memory.mjs DIR RUNS PROGRAM...: the resident memory of the served program that holds
// DIR scanned and live, above its empty start, per entry of the index.
//
//   node bench/live/served_memory.mjs /tmp/seekwell-scan-tree-1000000 3 build/src/main/seekwell OTHER_BUILD
//
// DIR is any tree, for instance the 1,000,000-entry one of bench/scan/run.sh (sw_make_tree).
// Never part of the test suite.
//
// Each program in turn (interleaved, so the load of a shared machine falls on all alike) is
// started RUNS times without a display on a home of its own. Once it serves its page, its
// resident memory is read (the empty start); then "scan_path" is asked for DIR over the bridge,
// as the page asks, and the program is left until its monitor has placed its watches, caught up
// with the replay and saved the cache after it. Its resident memory then, less the empty start,
// over the entries of the index (files + dirs of the scan's reply), is the figure. Then SIGTERM,
// and the next start waits for the exit. Prints each run, then the median per program.
//
// Resident memory is VmRSS of /proc/PID/status; RssAnon (memory that is the program's own, no
// shared library pages) is printed beside it. The monitor places one inotify watch per folder:
// the user's watch limit (fs.inotify.max_user_watches) must hold them, and a run whose program
// reports the limit is marked.
import { spawn } from 'node:child_process';
import { readFile, mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';

const [dir, runsText, ...programs] = process.argv.slice(2);
const runs = Number(runsText);
const kAddressLine = /the page address is in (.+)$/m;
const kSettleMs = 1500;  // after the last line awaited, for the threads to go quiet

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function env(home, runtimeDir) {
  const out = { ...process.env, HOME: home, XDG_RUNTIME_DIR: runtimeDir };
  for (const name of ['DISPLAY', 'WAYLAND_DISPLAY', 'XDG_DATA_HOME', 'XDG_CONFIG_HOME', 'XDG_CACHE_HOME', 'XDG_STATE_HOME'])
    delete out[name];
  return out;
}

async function memoryKib(pid) {
  const status = await readFile(`/proc/${pid}/status`, 'utf8');
  const field = (name) => Number(new RegExp(`^${name}:\\s+(\\d+) kB`, 'm').exec(status)[1]);
  return { rss: field('VmRSS'), anon: field('RssAnon') };
}

async function invoke(url, name, args) {
  const page = new URL(url);
  const response = await fetch(`${page.origin}/invoke/${name}`, {
    method: 'POST',
    headers: { 'X-Seekwell-Secret': page.searchParams.get('s'), Origin: page.origin, 'Content-Type': 'application/json' },
    body: JSON.stringify(args),
  });
  const text = await response.text();
  if (!response.ok) throw new Error(`${name}: ${text}`);
  return JSON.parse(text);
}

// Resolves when `holds()` is true, polling.
async function until(holds, what) {
  for (let waited = 0; !holds(); waited += 20) {
    if (waited > 600_000) throw new Error(`no ${what} after 10 minutes`);
    await sleep(20);
  }
}

async function measureOne(program) {
  const home = await mkdtemp(path.join(tmpdir(), 'sw-memory-home-'));
  const runtimeDir = await mkdtemp(path.join(tmpdir(), 'sw-memory-run-'));
  const child = spawn(program, [], { env: env(home, runtimeDir), stdio: ['ignore', 'pipe', 'pipe'] });
  const exited = new Promise((resolve) => child.on('exit', resolve));
  let stdout = '';
  let stderr = '';
  child.stdout.setEncoding('utf8').on('data', (chunk) => { stdout += chunk; });
  child.stderr.setEncoding('utf8').on('data', (chunk) => { stderr += chunk; });
  try {
    await until(() => kAddressLine.test(stdout), 'page address');
    const url = (await readFile(kAddressLine.exec(stdout)[1], 'utf8')).trim();
    await sleep(kSettleMs);
    const empty = await memoryKib(child.pid);
    const stats = await invoke(url, 'scan_path', { path: dir });
    // The cache is saved once after the scan and again once the replay has caught up (the two
    // lines may come in either order); the second save runs at background priority and holds the
    // cache's encoding (as large as the file) until it is written, so the figure is read only
    // after both.
    const saves = () => (stderr.match(/index cached to disk/g) ?? []).length;
    await until(() => /replay caught up/.test(stderr) && saves() >= 2, '"replay caught up" and two saves');
    await sleep(kSettleMs);
    const live = await memoryKib(child.pid);
    const entries = stats.files + stats.dirs;
    return {
      entries,
      perEntry: ((live.rss - empty.rss) * 1024) / entries,
      anonPerEntry: ((live.anon - empty.anon) * 1024) / entries,
      empty,
      live,
      limited: /watch limit reached/.test(stderr),
    };
  } finally {
    child.kill('SIGTERM');
    await exited;
    await rm(home, { recursive: true, force: true });
    await rm(runtimeDir, { recursive: true, force: true });
  }
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const mib = (kib) => (kib / 1024).toFixed(1);
const results = programs.map(() => []);
for (let run = 0; run < runs; ++run) {
  for (const [i, program] of programs.entries()) {
    const r = await measureOne(program);
    results[i].push(r);
    console.log(`run ${run + 1}  ${program}: ${r.perEntry.toFixed(1)} B/entry above the start ` +
      `(RSS ${mib(r.empty.rss)} -> ${mib(r.live.rss)} MiB; own ${r.anonPerEntry.toFixed(1)} B/entry; ` +
      `${r.entries} entries)${r.limited ? '  WATCH LIMIT REACHED' : ''}`);
  }
}
for (const [i, program] of programs.entries()) {
  const rs = results[i];
  console.log(`median of ${runs}  ${program}: ${median(rs.map((r) => r.perEntry)).toFixed(1)} B/entry above the ` +
    `empty start (own memory ${median(rs.map((r) => r.anonPerEntry)).toFixed(1)} B/entry; empty start ` +
    `${mib(median(rs.map((r) => r.empty.rss)))} MiB)`);
}
