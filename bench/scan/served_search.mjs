// served_search.mjs HOME QUERY RUNS PROGRAM...: the time from the start of the served program to
// its first search reply with hits, over the bridge, as a page would ask.
//
// Each program in turn (interleaved, so the load of a shared machine falls on all alike) is
// started RUNS times without a display on HOME, which holds the cache of a saved tree; the page
// address file it names gives the URL and the secret; "search" is asked for QUERY until its reply
// counts hits (before the cache is restored it has none). Then SIGTERM, and the next start waits
// for the exit. Prints each run, then the median per program.
import { spawn } from 'node:child_process';
import { readFile, mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';

const [home, query, runsText, ...programs] = process.argv.slice(2);
const runs = Number(runsText);
const kAddressLine = /the page address is in (.+)$/m;

function env(runtimeDir) {
  const out = { ...process.env, HOME: home, XDG_RUNTIME_DIR: runtimeDir };
  for (const name of ['DISPLAY', 'WAYLAND_DISPLAY', 'XDG_DATA_HOME', 'XDG_CONFIG_HOME', 'XDG_CACHE_HOME', 'XDG_STATE_HOME'])
    delete out[name];
  return out;
}

async function search(url) {
  const page = new URL(url);
  const response = await fetch(`${page.origin}/invoke/search`, {
    method: 'POST',
    headers: { 'X-Seekwell-Secret': page.searchParams.get('s'), Origin: page.origin, 'Content-Type': 'application/json' },
    body: JSON.stringify({ query }),
  });
  return response.ok ? (await response.json()).total : 0;
}

// Milliseconds from the spawn to the first reply with hits.
async function timeOne(program) {
  const runtimeDir = await mkdtemp(path.join(tmpdir(), 'sw-served-'));
  const started = performance.now();
  const child = spawn(program, [], { env: env(runtimeDir), stdio: ['ignore', 'pipe', 'ignore'] });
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
    while ((await search(url)) === 0) await new Promise((resolve) => setTimeout(resolve, 2));
    return performance.now() - started;
  } finally {
    child.kill('SIGTERM');
    await exited;
    await rm(runtimeDir, { recursive: true, force: true });
  }
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const times = programs.map(() => []);
for (let run = 0; run < runs; ++run) {
  for (const [i, program] of programs.entries()) {
    const ms = await timeOne(program);
    times[i].push(ms);
    console.log(`run ${run + 1}  ${program}: ${ms.toFixed(0)} ms`);
  }
}
for (const [i, program] of programs.entries())
  console.log(`median of ${runs}  ${program}: ${median(times[i]).toFixed(0)} ms (start to first search reply with hits)`);
