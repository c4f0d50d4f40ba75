// The bridge calls of one command, seen from inside the page: a call counts the moment the
// page's script makes it, and an answer counts as taken once the page has read it and has run
// everything that answer set off without waiting on anything else (every promise reaction of the
// task that read it). A test that checks that nothing follows an answer waits until every answer
// is taken, never for a time; a request event seen from outside may come later than the test's
// next look, so calls are counted here, in the page.
//
// The page's bridge calls the global fetch and reads each answer's text, so both are wrapped.
import { until } from './main_page.mjs';

function install(command) {
  const watched = window.__watchedCalls || (window.__watchedCalls = new Map());
  if (!window.__watchedCallsInstalled) {
    window.__watchedCallsInstalled = true;
    const pathOf = (url) => new URL(url, location.href).pathname;
    // Runs `then` in a task after this one: promise reactions always run before the next task.
    const afterThisTask = (then) => {
      const channel = new MessageChannel();
      channel.port1.onmessage = then;
      channel.port2.postMessage(null);
    };
    const fetch = window.fetch;
    window.fetch = function (input, init) {
      const counts = watched.get(pathOf(input instanceof Request ? input.url : input));
      if (counts) counts.made += 1;
      return fetch.call(this, input, init);
    };
    const text = Response.prototype.text;
    Response.prototype.text = function () {
      const read = text.call(this);
      const counts = watched.get(pathOf(this.url));
      const taken = () => afterThisTask(() => { counts.taken += 1; });
      if (counts) read.then(taken, taken);
      return read;
    };
  }
  watched.set(`/invoke/${command}`, { made: 0, taken: 0 });
}

// Starts counting the calls of `command` that the page makes from now on; answers
// { made(), settled() }: made() is the number of calls so far, settled() waits until the page has
// taken the answer of every call it made (at least one).
export async function watchCalls(page, command) {
  await page.evaluate(install, command);
  const counts = () => page.evaluate((name) => ({ ...window.__watchedCalls.get(`/invoke/${name}`) }), command);
  return {
    made: async () => (await counts()).made,
    settled: () => until(counts, ({ made, taken }) => made > 0 && taken === made, `every ${command} answer taken`),
  };
}
