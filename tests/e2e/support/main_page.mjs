// What a user does and sees on the main page, in the page's own words: the location cards, the
// add card, the footer.
//
// Cards are found by their title, which is the location's root for every folder the user adds.
// Every wait is for a condition, with a deadline generous enough for a loaded machine; a wait that
// runs out says what it waited for and what it saw last.
import { kWaitMs } from './browser.mjs';

// Numbers as the page writes them ("en-GB": 12,345).
export const fmt = (n) => n.toLocaleString('en-GB', { maximumFractionDigits: 3 });

// Resolves with the first value of `read()` that `accepts`; fails with the last value seen.
export async function until(read, accepts, what) {
  const deadline = Date.now() + kWaitMs;
  let last;
  for (;;) {
    last = await read();
    if (accepts(last)) return last;
    if (Date.now() > deadline) throw new Error(`waited ${kWaitMs} ms for ${what}; last seen: ${JSON.stringify(last)}`);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

export const untilMatch = (read, pattern, what) => until(read, (text) => pattern.test(text), `${what} to match ${pattern}`);

// The live monitor of the location at `root` follows its event stream: it has placed its watches
// and applied what changed meanwhile (the program says so on standard error). A change on disk
// from now on reaches the page in an update of its own, while one that the monitor applies in its
// first 300 ms would wait for the next change to be announced with it.
export const untilFollowed = (session, root) => until(() => session.program.output(),
  (output) => output.includes(`[${root}] replay caught up`), `the live monitor of ${root} to catch up`);

// The page has started far enough for a user: the version is in the footer, the add card is
// laid out, and the cached seed location is on its card.
export async function waitForStartup(session) {
  const { page } = session;
  await untilMatch(() => page.locator('#footVersion').innerText(), /^Seekwell \S+$/, 'the version in the footer');
  await page.locator('#addCard').waitFor();
  await untilMatch(() => statsOf(cardOf(page, session.seedRoot)), /^1 file · 0 folders, /, 'the seed location');
}

export function cardOf(page, root) {
  return page.locator('#volumes > *').filter({ has: page.getByText(root, { exact: true }) });
}

export const statsOf = async (card) => ((await card.count()) === 1 ? card.locator('.stats').innerText() : `(${await card.count()} cards)`);

// Types `path` into the add card's field and adds it with the Enter key or the "Add" button.
export async function addByPath(page, path, how = 'enter') {
  const field = page.locator('#pathInput');
  await field.fill(path);
  if (how === 'enter') await field.press('Enter');
  else await page.locator('#pathGo').click();
}

export const footerText = (page) => page.locator('#footLeft').innerText();

// The statistics of a finished index: line 1 the counts, line 2 the timing.
export function countsPattern({ files, dirs }) {
  const counted = (n, noun) => `${fmt(n)} ${noun}${n === 1 ? '' : 's'}`;
  return new RegExp(`^${counted(files, 'file')} · ${counted(dirs, 'folder')}, \\d+(\\.\\d)? (B|KB|MB)\\n`);
}
export const scannedLine = /\n[\d,]+ ms \([\d,]+\/s, [^)]+\)( ● live)?$/;
export const restoredLine = /\nrestored from cache in [\d,]+ ms \([^)]+\)( ● live)?$/;

// Holds back the replies of one bridge command until released, so that what the page shows
// while the command runs can be seen however fast the back end is. The command itself reaches
// the back end at once and its real reply is delivered on release.
export async function holdReplies(page, command) {
  let release;
  const released = new Promise((resolve) => { release = resolve; });
  await page.route((url) => url.pathname === `/invoke/${command}`, async (route) => {
    const response = await route.fetch();
    await released;
    await route.fulfill({ response });
  });
  return { release };
}

// Holds back the requests of one bridge command until released: the back end sees the command
// only then, so the order in which the back end takes it and the calls the page sends meanwhile
// are the test's to choose.
export async function holdRequests(page, command) {
  let release;
  const released = new Promise((resolve) => { release = resolve; });
  await page.route((url) => url.pathname === `/invoke/${command}`, async (route) => {
    await released;
    await route.continue();
  });
  return { release };
}
