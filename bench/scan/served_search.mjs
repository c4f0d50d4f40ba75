// served_search.mjs HOME QUERY RUNS PROGRAM...: the time from the start of the served program to
// its first search reply with hits, over the bridge, as a page would ask.
//
// Each program in turn (interleaved, so the load of a shared machine falls on all alike) is
// started RUNS times without a display on HOME, which holds the cache of a saved tree; the page
// address file it names gives the URL and the secret; "search" is asked for QUERY until its reply
// counts hits (before the cache is restored it has none). Then the program is left until its
// monitor writes "replay caught up" (its watches placed), and that time is taken too, with the
// processor time the program had used by then (user + system, /proc/PID/stat). Then SIGTERM, and
// the next start waits for the exit. When PLOCATE_DB names a plocate database of the same tree,
// `plocate -d PLOCATE_DB -i -c QUERY` is timed in each run too, from its start to its exit, as
// the anchor. Prints each run, then the medians per program and their ratio to the anchor.
import { spawn } from 'node:child_process';
import { mkdtemp } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';

import { invoke, median, pageUrl, processorMs, startServed, stopServed } from '../served_program.mjs';

const [home, query, runsText, ...programs] = process.argv.slice(2);
const runs = Number(runsText);
const kCaughtUpLine = /replay caught up/;

// The hits of the query; none while the program cannot answer yet.
async function search(url) {
  try {
    return (await invoke(url, 'search', { query })).total;
  } catch {
    return 0;
  }
}

// Milliseconds from the spawn to the first reply with hits, to the "replay caught up" line, and
// the processor time used by then.
async function timeOne(program) {
  const runtimeDir = await mkdtemp(path.join(tmpdir(), 'sw-served-'));
  const started = performance.now();
  const served = startServed(program, home, runtimeDir);
  const caughtUp = new Promise((resolve, reject) => {
    let stderr = '';
    served.child.stderr.setEncoding('utf8').on('data', (chunk) => {
      stderr += chunk;
      if (kCaughtUpLine.test(stderr)) resolve(performance.now() - started);
    });
    served.exited.then(() => reject(new Error(`${program} ended before its replay caught up`)));
  });
  try {
    const url = await pageUrl(served);
    while ((await search(url)) === 0) await new Promise((resolve) => setTimeout(resolve, 2));
    const hits = performance.now() - started;
    const replay = await caughtUp;
    return { hits, replay, cpu: await processorMs(served.child.pid) };
  } finally {
    await stopServed(served, runtimeDir);
  }
}

// Milliseconds from the start of plocate to its exit.
async function timePlocate(db) {
  const started = performance.now();
  const child = spawn('plocate', ['-d', db, '-i', '-c', query], { stdio: ['ignore', 'ignore', 'inherit'] });
  const code = await new Promise((resolve, reject) => child.on('exit', resolve).on('error', reject));
  if (code !== 0) throw new Error(`plocate ended with ${code}`);
  return performance.now() - started;
}

const times = programs.map(() => []);
const describe = (t) =>
  `${t.hits.toFixed(0)} ms to hits, ${t.replay.toFixed(0)} ms to "replay caught up", ${t.cpu.toFixed(0)} ms processor by then`;
const anchor = [];
for (let run = 0; run < runs; ++run) {
  if (process.env.PLOCATE_DB) {
    anchor.push(await timePlocate(process.env.PLOCATE_DB));
    console.log(`run ${run + 1}  plocate -i -c: ${anchor.at(-1).toFixed(0)} ms`);
  }
  for (const [i, program] of programs.entries()) {
    const t = await timeOne(program);
    times[i].push(t);
    console.log(`run ${run + 1}  ${program}: ${describe(t)}`);
  }
}
for (const [i, program] of programs.entries()) {
  const of = (field) => median(times[i].map((t) => t[field]));
  const ratio = anchor.length ? ` = ${(of('hits') / median(anchor)).toFixed(2)}x plocate -i -c to hits` : '';
  console.log(`median of ${runs}  ${program}: ${describe({ hits: of('hits'), replay: of('replay'), cpu: of('cpu') })}${ratio}`);
}
if (anchor.length) console.log(`median of ${runs}  plocate -i -c: ${median(anchor).toFixed(0)} ms`);
