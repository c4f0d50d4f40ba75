// Loads script fragments of the main page into a fresh `vm` context, as the page's one inline
// script would run them, with a fake shell bridge and a clock the test sets. No browser, no DOM:
// the fragments loaded here must not touch the document while they load.
import {readFileSync} from 'node:fs';
import vm from 'node:vm';

const JS_DIR = new URL('../../ui/main/js/', import.meta.url);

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
  const source = fragments.map((name) => readFileSync(new URL(name, JS_DIR), 'utf8')).join('\n');
  vm.runInContext("'use strict';\n" + source, context, {filename: fragments.join('+')});
  return {
    calls,
    clock,
    // Runs an expression inside the page (its top-level names are in scope there).
    run: (code) => vm.runInContext(code, context),
    // Calls a page function; object arguments go in as JSON so they belong to the page's realm.
    call: (name, ...args) => vm.runInContext(`${name}(...${JSON.stringify(args)})`, context),
  };
}

export const HELPERS = ['state.js', 'helpers.js'];
