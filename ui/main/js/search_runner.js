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
// view moved on (a newer run, an emptied box, a content result shown meanwhile) is dropped.

const SEARCH_META = $('searchMeta');
const CONTENT_CLEAR = $('contentClear');
const CONTENT_META = $('contentMeta');
const SYS_CHK = $('sysChk');

const TYPING_PAUSE_MS = 80;
const TYPING_PAUSE_LARGE_MS = 250;
const LARGE_INDEX_ENTRIES = 2000000;
const REFRESH_QUIET_MS = 1000;

const searchSeq = latestCall();
let searchBusy = false;          // a search call is in flight
let searchAgain = false;         // a run was asked for meanwhile
let searchAgainBackground = true; // ... and every such run was a background refresh
let contentActive = false;       // the list shows a content-search result
let lastMetaKey = '';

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
function armSilentRefresh() {
  if (debounceTimer !== null && debounceTyped) return;
  armRun(REFRESH_QUIET_MS, false, () => runSearch(true));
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
function leaveContentResult() {
  contentActive = false;
  supersedeContentSearch();
  setShown(CONTENT_CLEAR, false);
  CONTENT_META.textContent = '';
}

// An emptied query box: nothing to show. The back end's stored result set stays as it is.
function clearSearchView() {
  resultTotal = 0;
  resultMovedOn();
  clearResultSelection();
  leaveContentResult();
  showResultRows({total: 0, keepScroll: false});
  SEARCH_META.textContent = '';
  lastMetaKey = '';
  setShown(MAP_BTN, false);
}

async function runSearch(background = false) {
  if (searchBusy) {
    searchAgain = true;
    if (!background) searchAgainBackground = false;
    return;
  }
  if (background && (contentActive || contentBusy)) return;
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
  resultMovedOn();  // the back end replaces its result set: a select-all under way stops
  let reply = null;
  try {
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
  setTimeout(() => runSearch(background), 0);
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
  resultTotal = reply.total;
  resultMovedOn();
  if (background) updateSelBar();  // the kept selection now stands against another result
  else clearResultSelection();
  if (!background && sortState) {
    sortState = null;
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
