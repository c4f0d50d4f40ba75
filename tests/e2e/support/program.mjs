// Starts the real Seekwell program for one test and stops it again.
//
// Each program gets a home and a runtime folder of its own and no display, so it serves its pages
// on a loopback port of its own (the next free one when the usual port is taken: tests run side by
// side) and writes the page address, secret included, to a private file whose path it prints. The
// address is read from that file, never from the output. Stopping sends SIGTERM and waits for the
// exit, because the program saves its caches on the way out and a test may start it again on the
// same home to see them restored.
import { spawn, execFile } from 'node:child_process';
import { readFile } from 'node:fs/promises';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';

const repoRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../..');

// SEEKWELL_BIN names another build of the program (a private build folder, for instance).
export const programPath = process.env.SEEKWELL_BIN || path.join(repoRoot, 'build/src/main/seekwell');

const kAddressLine = /the page address is in (.+)$/m;
const kStartTimeoutMs = 60_000;
const kStopTimeoutMs = 60_000;

// The environment of a program that lives in `home` and `runtimeDir` alone and sees no display.
export function programEnv({ home, runtimeDir }) {
  const env = { ...process.env, HOME: home, XDG_RUNTIME_DIR: runtimeDir };
  for (const name of ['DISPLAY', 'WAYLAND_DISPLAY', 'XDG_DATA_HOME', 'XDG_CONFIG_HOME', 'XDG_CACHE_HOME', 'XDG_STATE_HOME'])
    delete env[name];
  return env;
}

// Runs one console mode of the program to its end (for instance "--bench <path> save", which
// writes the index cache of <path> into the home's application folder).
export async function runConsole(dirs, args) {
  return promisify(execFile)(programPath, args, { env: programEnv(dirs), timeout: kStartTimeoutMs });
}

// The command that starts the program: itself, or, with `watchLimit`, the program in a user
// namespace of its own whose limit of inotify watches is that many (the limit counts the watches
// made inside the namespace alone, so the machine's other programs are not short of any).
function programCommand({ watchLimit } = {}) {
  if (watchLimit === undefined) return [programPath, []];
  const limited = `echo ${Number(watchLimit)} > /proc/sys/user/max_inotify_watches && exec "$0"`;
  return ['unshare', ['--user', '--map-root-user', 'sh', '-c', limited, programPath]];
}

// Starts the program; resolves once its page address is known: { url, stop(), output() }.
// `options.watchLimit`: see programCommand.
export async function startProgram(dirs, options = {}) {
  const [command, args] = programCommand(options);
  const child = spawn(command, args, { env: programEnv(dirs), stdio: ['ignore', 'pipe', 'pipe'] });
  let stdout = '';
  let stderr = '';
  child.stdout.setEncoding('utf8').on('data', (chunk) => { stdout += chunk; });
  child.stderr.setEncoding('utf8').on('data', (chunk) => { stderr += chunk; });
  const exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
  const output = () => `--- stdout\n${stdout}--- stderr\n${stderr}`;

  const served = new Promise((resolve, reject) => {
    const timer = setTimeout(() => settle(reject, new Error(`no page address after ${kStartTimeoutMs} ms\n${output()}`)),
      kStartTimeoutMs);
    const onData = () => {
      const match = kAddressLine.exec(stdout);
      if (match) settle(resolve, match[1]);
    };
    const settle = (how, value) => {
      clearTimeout(timer);
      child.stdout.off('data', onData);
      how(value);
    };
    child.stdout.on('data', onData);
    child.once('error', (error) => settle(reject, error));
    exited.then(({ code, signal }) =>
      settle(reject, new Error(`the program ended before serving (code ${code}, signal ${signal})\n${output()}`)));
  });
  let addressFile;
  try {
    addressFile = await served;
  } catch (error) {
    child.kill('SIGKILL');  // a program that never served has nothing to save
    throw error;
  }
  const url = (await readFile(addressFile, 'utf8')).trim();

  let stopping = null;
  // Ends the program with SIGTERM; rejects when it does not end by itself or ends badly.
  const stop = () => {
    stopping ??= (async () => {
      if (child.exitCode === null && child.signalCode === null) child.kill('SIGTERM');
      let timer;
      const late = new Promise((resolve) => { timer = setTimeout(() => resolve(null), kStopTimeoutMs); });
      const result = await Promise.race([exited, late]);
      clearTimeout(timer);
      if (result === null) {
        child.kill('SIGKILL');
        await exited;
        throw new Error(`the program did not end within ${kStopTimeoutMs} ms of SIGTERM\n${output()}`);
      }
      if (result.code !== 0) throw new Error(`the program ended with code ${result.code}, signal ${result.signal}\n${output()}`);
    })();
    return stopping;
  };
  return { url, addressFile, stop, output };
}
