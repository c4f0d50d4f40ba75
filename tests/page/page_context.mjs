// Loads modules of the main page into a fresh `vm` context, joined into one script as the build
// joins the page's modules (with every module they import), with a fake shell bridge and a clock
// the test sets. No browser, no DOM: the modules loaded here must not touch the document while
// they load.
import {execFileSync} from 'node:child_process';
import {fileURLToPath} from 'node:url';
import vm from 'node:vm';

const JS_DIR = fileURLToPath(new URL('../../ui/main/js/', import.meta.url));
const joined = new Map();  // module list -> script

// The modules, and what they import, as one script whose top-level names are the modules' own.
function joinModules(modules) {
  const key = modules.join('+');
  if (!joined.has(key)) {
    // Each module is named by the entry, so that one nothing else imports is still there.
    const names = modules.map((_, i) => `m${i}`);
    const entry = modules.map((name, i) => `import * as ${names[i]} from ${JSON.stringify(JS_DIR + name)};`).join('\n') +
                  `\n[${names.join(', ')}];`;
    joined.set(key, execFileSync('esbuild', ['--bundle', '--format=esm', '--tree-shaking=false', '--log-level=warning'],
                                 {input: entry, encoding: 'utf8'}));
  }
  return joined.get(key);
}

// `backend(name, args)` answers the page's invoke calls (a value or a promise; a throw or a
// rejection stands for a failed command). Every call is recorded in `calls`.
export function loadPage(fragments, backend = () => null) {
  const calls = [];
  const shell = {
    invoke: (name, args) => {
      calls.push({name, args: JSON.parse(JSON.stringify(args ?? {}))});
      try {
        return Promise.resolve(backend(name, args));
      } catch (error) {
        return Promise.reject(error);
      }
    },
    listen: () => {},
  };
  const clock = {now: 1_000_000};
  const context = vm.createContext({window: {__SHELL__: shell}, clock});
  vm.runInContext('Date.now = () => clock.now;', context);
  vm.runInContext("'use strict';\n" + joinModules(fragments), context, {filename: fragments.join('+')});
  return {
    calls,
    clock,
    // Runs an expression inside the page (its top-level names are in scope there).
    run: (code) => vm.runInContext(code, context),
    // Calls a page function; object arguments go in as JSON so they belong to the page's realm.
    call: (name, ...args) => vm.runInContext(`${name}(...${JSON.stringify(args)})`, context),
  };
}

// The helpers every page module may use: the bridge, the page-wide state, paths, sizes and texts.
export const HELPERS = ['bridge.js', 'state.js', 'paths.js', 'size_text.js', 'helpers.js'];
