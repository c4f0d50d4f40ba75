// What the benchmarks of the served program share: starting it without a display on a home of
// their own, the page address it serves, its commands over the bridge as a page asks them, and
// its stop.
import { spawn } from 'node:child_process';
import { readFile, rm } from 'node:fs/promises';

const kAddressLine = /the page address is in (.+)$/m;

// The environment of a run on `home`, with no display and none of the user's XDG folders.
export function servedEnv(home, runtimeDir) {
  const out = { ...process.env, HOME: home, XDG_RUNTIME_DIR: runtimeDir };
  for (const name of ['DISPLAY', 'WAYLAND_DISPLAY', 'XDG_DATA_HOME', 'XDG_CONFIG_HOME', 'XDG_CACHE_HOME', 'XDG_STATE_HOME'])
    delete out[name];
  return out;
}

// Starts the program; `stderr` is what its standard error goes to ('pipe', 'ignore', 'inherit').
// `exited` resolves with its exit.
export function startServed(program, home, runtimeDir, stderr = 'pipe') {
  const child = spawn(program, [], { env: servedEnv(home, runtimeDir), stdio: ['ignore', 'pipe', stderr] });
  const exited = new Promise((resolve) => child.on('exit', resolve));
  return { child, exited };
}

// The page address (with its secret) once the program names the file holding it.
export async function pageUrl({ child, exited }) {
  let stdout = '';
  child.stdout.setEncoding('utf8');
  const addressFile = await new Promise((resolve, reject) => {
    child.stdout.on('data', (chunk) => {
      stdout += chunk;
      const match = kAddressLine.exec(stdout);
      if (match) resolve(match[1]);
    });
    exited.then(() => reject(new Error('the program ended before serving')));
  });
  return (await readFile(addressFile, 'utf8')).trim();
}

// The reply of one command, as a page asks it.
export async function invoke(url, name, args) {
  const page = new URL(url);
  const response = await fetch(`${page.origin}/invoke/${name}`, {
    method: 'POST',
    headers: { 'X-Seekwell-Secret': page.searchParams.get('s'), Origin: page.origin, 'Content-Type': 'application/json' },
    body: JSON.stringify(args),
  });
  if (!response.ok) throw new Error(`${name}: ${await response.text()}`);
  return response.json();
}

// SIGTERM, the exit awaited, and the run's folders removed.
export async function stopServed({ child, exited }, ...folders) {
  child.kill('SIGTERM');
  await exited;
  for (const folder of folders) await rm(folder, { recursive: true, force: true });
}

export const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

const kTicksPerSecond = 100;  // USER_HZ of /proc/PID/stat

// Processor milliseconds the process has used (user + system).
export async function processorMs(pid) {
  const stat = await readFile(`/proc/${pid}/stat`, 'utf8');
  const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
  return ((Number(fields[11]) + Number(fields[12])) * 1000) / kTicksPerSecond;
}
