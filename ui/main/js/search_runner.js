// The search runner: turns the query box into `search` calls and writes the summary line.
//
// When searches run: after a pause in typing (longer on very large indexes), at once when a
// control changes, and as a silent background refresh once live index changes have been quiet
// for a second. At most one search is in flight; runs asked for meanwhile collapse into one
// re-run with whatever the box holds then. That re-run is a background refresh only when every
// run asked for was one, so a refresh never turns into a search that clears the user's
// selection, sort, scroll position or narrowed result.
//
// A background run that re-applies the user's column sort keeps the search "in flight" until the
// sort has answered, so no later search can be reordered by it. An answer that arrives after the
// view moved on (a newer run, an emptied box, a content result shown meanwhile) is dropped. A
// refresh while a content result is shown searches nothing: it only redraws the rows in view, so
// a file deleted since the scan shows as gone there.
//
// A refresh never undoes what the user asked of the result shown. A column sort, a select-all and
// a content scan read or reorder the back end's result set over one or more calls: from the
// moment the user asks until they end, a refresh that comes due is held back, and it runs once
// they have ended (holdRefreshes). They start only after a search in flight has answered and its
// result is shown (searchSettled), so they act on the result the list shows, never on one that
// the back end is replacing under them. A search waits for a column sort already sent, so the
// back end takes the two in the order the page asked for them.

import {invoke} from './bridge.js';
import {
  contentActive, setContentActive, setResultTotal, setSortState, sortSent, sortState, useAllocSizes, volCounts,
} from './state.js';
import {$, setShown} from './dom.js';
import {latestCall} from './latest_call.js';
import {MAP_BTN} from './result_map.js';
import {scopeParam} from './locations.js';
import {searchSummary} from './search_summary.js';
import {COLS, buildHead, renderVisible, resultReplaced, showResultRows, stopResultReads} from './result_list.js';
import {CONTENT_CLEAR, supersedeContentSearch} from './content_search.js';

export const QUERY = $('query');
export const SEARCH_META = $('searchMeta');
export const CONTENT_META = $('contentMeta');
export const SYS_CHK = $('sysChk');

const TYPING_PAUSE_MS = 80;
const TYPING_PAUSE_LARGE_MS = 250;
const LARGE_INDEX_ENTRIES = 2000000;
const REFRESH_QUIET_MS = 1000;

const searchSeq = latestCall();
let searchBusy = false;          // a search call is in flight
let searchAgain = false;         // a run was asked for meanwhile
let searchAgainBackground = true; // ... and every such run was a background refresh
let lastMetaKey = '';
let rerunQueued = false;         // the re-run is scheduled and has not started yet
let refreshHolds = 0;            // operations on the shown result under way or waiting
let refreshHeld = false;         // a refresh came due while one was
const settledWaiters = [];

// The one pending run, and whether it is a typed search waiting for the end of the typing pause
// (true) or a silent refresh (false).
let debounceTimer = null;
let debounceTyped = false;

function armRun(delay, typed, run) {
  clearTimeout(debounceTimer);
  debounceTyped = typed;
  debounceTimer = setTimeout(() => {
    debounceTimer = null;
    run();
  }, delay);
}

function indexedEntries() {
  return Object.values(volCounts).reduce((sum, n) => sum + n, 0);
}

// Live index changes refresh the result list once the indexes have been quiet for a second; a
// typed search already waiting shows the current index when it runs, so it stays armed.
export function armSilentRefresh(delay = REFRESH_QUIET_MS) {
  if (debounceTimer !== null && debounceTyped) return;
  armRun(delay, false, () => runSearch(true));
}

// Holds refreshes back until the function it answers is called; a refresh that came due
// meanwhile runs once the last hold is released.
export function holdRefreshes() {
  refreshHolds++;
  let held = true;
  return () => {
    if (!held) return;
    held = false;
    refreshHolds--;
    if (refreshHolds > 0 || !refreshHeld) return;
    refreshHeld = false;
    armSilentRefresh(0);
  };
}

// Resolves once no search is in flight or about to re-run, its result shown.
export function searchSettled() {
  if (!searchBusy && !rerunQueued) return Promise.resolve();
  return new Promise((resolve) => settledWaiters.push(resolve));
}

function wakeSettledWaiters() {
  if (searchBusy || rerunQueued) return;
  for (const resolve of settledWaiters.splice(0)) resolve();
}

QUERY.addEventListener('input', () => {
  const pause = indexedEntries() > LARGE_INDEX_ENTRIES ? TYPING_PAUSE_LARGE_MS : TYPING_PAUSE_MS;
  armRun(pause, true, () => runSearch());
});

QUERY.addEventListener('keydown', (event) => {
  if (event.key !== 'Escape') return;
  QUERY.value = '';
  runSearch();
});

// Leaves a content-search result: the list shows name matches again.
export function leaveContentResult() {
  setContentActive(false);
  supersedeContentSearch();
  setShown(CONTENT_CLEAR, false);
  CONTENT_META.textContent = '';
}

// An emptied query box: nothing to show. The back end's stored result set stays as it is.
function clearSearchView() {
  setResultTotal(0);
  resultReplaced(false);
  leaveContentResult();
  showResultRows({total: 0, keepScroll: false});
  SEARCH_META.textContent = '';
  lastMetaKey = '';
  setShown(MAP_BTN, false);
}

export async function runSearch(background = false) {
  try {
    await searchOnce(background);
  } finally {
    wakeSettledWaiters();
  }
}

async function searchOnce(background) {
  if (searchBusy) {
    searchAgain = true;
    if (!background) searchAgainBackground = false;
    return;
  }
  if (background && refreshHolds > 0) {
    refreshHeld = true;
    return;
  }
  if (background && contentActive) {
    renderVisible(true);  // the narrowed result stays; its rows in view show what went meanwhile
    return;
  }
  if (!background) refreshHeld = false;  // this search shows the current index
  const q = QUERY.value.trim();
  const current = searchSeq.start();
  if (q === '') {
    clearSearchView();
    return;
  }
  if (!background) {
    leaveContentResult();
    SEARCH_META.textContent = 'searching...';
  }
  searchBusy = true;
  stopResultReads();  // the back end replaces its result set: an operation on the old one stops
  let reply = null;
  try {
    await sortSent;
    reply = await invoke('search', {query: q, includeSystem: SYS_CHK.checked, useAlloc: useAllocSizes, scope: scopeParam()});
    if (background && sortState && current()) await resortResults();
  } catch (e) {
    reply = null;  // the list and the summary line keep what they showed
  } finally {
    searchBusy = false;
    queueRerun();
  }
  if (reply === null || !current() || (background && contentActive)) return;
  showSearchReply(reply, background);
}

function queueRerun() {
  if (!searchAgain) return;
  const background = searchAgainBackground;
  searchAgain = false;
  searchAgainBackground = true;
  rerunQueued = true;
  setTimeout(() => {
    rerunQueued = false;
    runSearch(background);
  }, 0);
}

// Re-applies the user's column sort to a refreshed result; a failure leaves the default order.
async function resortResults() {
  try {
    await invoke('sort_results', {key: COLS[sortState.col].key, desc: sortState.desc, useAlloc: useAllocSizes});
  } catch (e) {
    // the rows come in the back end's default order while the header still shows the arrow
  }
}

function showSearchReply(reply, background) {
  setResultTotal(reply.total);
  resultReplaced(background);  // a refresh keeps the selection, a new search clears it
  if (!background && sortState) {
    setSortState(null);
    buildHead();
  }
  setShown(MAP_BTN, reply.total > 0 && reply.bytes > 0);
  const summary = searchSummary(reply, SYS_CHK.checked);
  if (!background || summary.key !== lastMetaKey) {
    SEARCH_META.textContent = summary.text;
    lastMetaKey = summary.key;
  }
  showResultRows({total: reply.total, keepScroll: background});
}
