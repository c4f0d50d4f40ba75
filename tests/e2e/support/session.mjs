// One user session per test: a home and fixture folders of its own, the real program serving
// its pages, and the main page open in a fresh browser context.
//
// `pageTest(name, body)` is `test` with that session around the body. The session fails the test
// when the page reported an error or the program did not end cleanly on SIGTERM, and always
// cleans up: page closed before the program stops (a page that loses its server mid-test would
// report errors of its own), program stopped, temporary folders removed. A failed test leaves a
// screenshot of its page in the artifacts folder and shows the program's output.
import { after, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdir } from 'node:fs/promises';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { launchBrowser, openPage } from './browser.mjs';
import { makeTempDirs, makeTree } from './fixture.mjs';
import { runConsole, startProgram } from './program.mjs';

export const artifactsDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../../build/e2e-artifacts');
const kTestTimeoutMs = 300_000;

let browser = null;
after(async () => { if (browser) await browser.close(); });

async function sharedBrowser() {
  browser ??= await launchBrowser();
  return browser;
}

class Session {
  constructor(dirs, options) {
    this.dirs = dirs;
    this.options = options;
    this.program = null;
    this.opened = null;
  }

  get page() { return this.opened.page; }

  // A fresh home holds no cache, and a page that finds neither a cache nor an index scans the
  // first local disk, "/", by itself. A small seed folder cached beforehand keeps the tests
  // away from that whole-disk scan; its card is one more location on the page.
  async seed() {
    const seedRoot = path.join(this.dirs.base, 'seed');
    await makeTree(seedRoot, { 'seed.txt': 'seed' });  // a walk that finds nothing caches nothing
    const { stdout, stderr } = await runConsole(this.dirs, ['--bench', seedRoot, 'save']);
    assert.match(stdout, /Index cached to/, `the seed cache was not written:\n${stdout}${stderr}`);
    this.seedRoot = seedRoot;
  }

  async start(context = null) {
    this.program = await startProgram(this.dirs, this.options);
    this.opened = await openPage(await sharedBrowser(), this.program.url, context);
  }

  // Ends the page and the program, then starts both again on the same home. With `keepStorage`
  // the new page opens in the browser context of the old one, as a browser that stays open
  // would: the local storage of an origin it opened before is still there.
  async restart({ keepStorage = false } = {}) {
    const context = keepStorage ? this.opened.context : null;
    await this.closePage({ keepContext: keepStorage });
    await this.program.stop();
    await this.start(context);
  }

  async closePage({ keepContext = false } = {}) {
    if (!this.opened) return;
    const { context, page, problems } = this.opened;
    this.opened = null;
    await (keepContext ? page.close() : context.close());
    assert.deepEqual(problems, [], 'the page reported errors');
  }

  async screenshotOnFailure(name) {
    if (!this.opened) return;
    await mkdir(artifactsDir, { recursive: true });
    const file = `failed-${name.replace(/[^A-Za-z0-9]+/g, '-')}.png`;
    await this.opened.page.screenshot({ path: path.join(artifactsDir, file), fullPage: true }).catch(() => {});
  }

  async dispose() {
    await this.opened?.context.close().catch(() => {});
    this.opened = null;
    await this.program?.stop().catch(() => {});
    await this.dirs.remove();
  }
}

// `options` as startProgram takes them; `watchLimit` may be a function of the test's folders.
export function pageTest(name, body, options = {}) {
  test(name, { timeout: kTestTimeoutMs }, async () => {
    const dirs = await makeTempDirs();
    const { watchLimit } = options;
    const session = new Session(dirs, { ...options, watchLimit: typeof watchLimit === 'function' ? watchLimit(dirs) : watchLimit });
    try {
      await session.seed();
      await session.start();
      await body(session);
      await session.closePage();
      await session.program.stop();
    } catch (error) {
      await session.screenshotOnFailure(name);
      if (session.program && error instanceof Error) error.message += `\n${session.program.output()}`;
      throw error;
    } finally {
      await session.dispose();
    }
  });
}
