// served_replay.mjs HOME TREE RUNS FLOOR PROGRAM...: the time from the start of the served
// program to its "replay caught up" line, against the floor walk of the tree, run by run.
//
// Each run first times FLOOR (sw_floor_walk TREE 8) from its start to its exit, then each
// program in turn (interleaved, so the load of a shared machine falls on all alike), started
// without a display on HOME, which holds the cache of TREE: the milliseconds from the spawn to
// the lines it writes on the way (the index restored, live monitoring started, replay caught
// up) and the processor time it used by then (user + system, /proc/PID/stat), then SIGTERM, and
// the next start waits for the exit. A run whose placement met the watch limit (another program
// of the user holds many watches) measured something else: it is said and run again 5 s later.
// Prints each run, then the medians with the ratio of "replay caught up" to the floor walk, the
// spread of the per-run ratios, and the ratio of processor times.
import { spawn } from 'node:child_process';
import { mkdtemp } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';

import { median, processorMs, startServed, stopServed } from '../served_program.mjs';

const [home, tree, runsText, floor, ...programs] = process.argv.slice(2);
const runs = Number(runsText);
const kMarks = { restored: /restored from cache/, started: /live monitoring started/, caughtUp: /replay caught up/ };
const kRefused = /could not be created|failed to start|ended before/;
const kWatchLimit = /watch limit reached/;
const kRetries = 30;

// Milliseconds from the spawn of the floor walk to its exit, and the processor time it used
// (/usr/bin/time runs it).
async function timeFloor() {
  const started = performance.now();
  const child = spawn('/usr/bin/time', ['-f', '%U %S', floor, tree, '8'], { stdio: ['ignore', 'ignore', 'pipe'] });
  let stderr = '';
  child.stderr.setEncoding('utf8').on('data', (chunk) => (stderr += chunk));
  const code = await new Promise((resolve, reject) => child.on('exit', resolve).on('error', reject));
  const wall = performance.now() - started;
  if (code !== 0) throw new Error(`${floor} ended with ${code}: ${stderr}`);
  const [user, system] = stderr.trim().split('\n').at(-1).split(' ').map(Number);
  return { wall, cpu: (user + system) * 1000 };
}

// Milliseconds from the spawn to each mark's line (`limited`: the watch-limit line instead).
async function timeOne(program) {
  const runtimeDir = await mkdtemp(path.join(tmpdir(), 'sw-replay-'));
  const started = performance.now();
  const served = startServed(program, home, runtimeDir);
  served.child.stdout.resume();
  const marks = {};
  try {
    await new Promise((resolve, reject) => {
      let stderr = '';
      served.child.stderr.setEncoding('utf8').on('data', (chunk) => {
        stderr += chunk;
        const lines = stderr.split('\n');
        stderr = lines.pop();
        for (const line of lines) {
          if (kRefused.test(line)) reject(new Error(`${program}: ${line}`));
          if (kWatchLimit.test(line)) resolve((marks.limited = line));
          for (const [name, pattern] of Object.entries(kMarks))
            if (!(name in marks) && pattern.test(line)) marks[name] = performance.now() - started;
        }
        if ('caughtUp' in marks) processorMs(served.child.pid).then((cpu) => resolve((marks.cpu = cpu)), reject);
      });
      served.exited.then(() => reject(new Error(`${program} ended before its replay caught up`)));
    });
    return marks;
  } finally {
    await stopServed(served, runtimeDir);
  }
}

const describe = (t) =>
  `restored ${t.restored.toFixed(0)} ms, monitoring started ${t.started.toFixed(0)} ms, ` +
  `replay caught up ${t.caughtUp.toFixed(0)} ms with ${t.cpu.toFixed(0)} ms processor`;
const floors = [];
const times = programs.map(() => []);
for (let run = 0; run < runs; ++run) {
  const floorRun = await timeFloor();
  floors.push(floorRun);
  console.log(`run ${run + 1}  floor walk: ${floorRun.wall.toFixed(0)} ms with ${floorRun.cpu.toFixed(0)} ms processor`);
  for (const [i, program] of programs.entries()) {
    let t = await timeOne(program);
    for (let retry = 0; t.limited && retry < kRetries; ++retry) {
      console.log(`run ${run + 1}  ${program}: ${t.limited}; again in 5 s`);
      await new Promise((resolve) => setTimeout(resolve, 5000));
      t = await timeOne(program);
    }
    if (t.limited) throw new Error(`${program}: ${t.limited}`);
    times[i].push({ ...t, ratio: t.caughtUp / floorRun.wall });
    console.log(`run ${run + 1}  ${program}: ${describe(t)} = ${times[i].at(-1).ratio.toFixed(2)}x the floor walk`);
  }
}
const floorWall = median(floors.map((f) => f.wall));
const floorCpu = median(floors.map((f) => f.cpu));
for (const [i, program] of programs.entries()) {
  const of = (field) => median(times[i].map((t) => t[field]));
  const ratios = times[i].map((t) => t.ratio);
  const fields = Object.fromEntries(['restored', 'started', 'caughtUp', 'cpu'].map((f) => [f, of(f)]));
  console.log(
    `median of ${runs}  ${program}: ${describe(fields)} = ${(fields.caughtUp / floorWall).toFixed(2)}x the floor walk` +
      ` (runs ${Math.min(...ratios).toFixed(2)}-${Math.max(...ratios).toFixed(2)}x), processor ${(fields.cpu / floorCpu).toFixed(2)}x`,
  );
}
console.log(`median of ${runs}  floor walk (8 threads): ${floorWall.toFixed(0)} ms with ${floorCpu.toFixed(0)} ms processor`);
