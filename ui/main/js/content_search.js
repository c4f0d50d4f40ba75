// The content box of the Search view: searches inside the files of the current name result and
// narrows the list to the files that hold the phrase.
//
// One content search runs at a time; a second request meanwhile is ignored, and "content-progress"
// is shown only while one runs. The back end stores the hits only over the very result set the
// scan started from, so a search the user causes meanwhile (which replaces the name result and
// leaves the narrowed state, search_runner.js) makes the scan's answer stale: it is dropped here,
// and the list, `resultTotal` and the summary line keep describing what the back end holds.
//
// The scan is one of the user's operations on the result shown (result_list.js): it starts once a
// search in flight (a refresh, say) has answered and its result is shown, so it scans the result
// the list shows, and refreshes wait for it from the click on. Only the user ends it early:
// "Cancel" (before the scan has started, too) or a search of their own.

import {invoke, listen} from './bridge.js';
import {contentActive, resultTotal, setContentActive, setResultTotal, setSortState, sortState} from './state.js';
import {counted, fmt} from './helpers.js';
import {contentDoneText, contentSummary} from './search_summary.js';
import {$, setShown} from './dom.js';
import {latestCall} from './latest_call.js';
import {CONTENT_META, SEARCH_META, leaveContentResult, runSearch} from './search_runner.js';
import {buildHead, onShownResult, resultReplaced, showResultRows} from './result_list.js';

const CONTENT_TEXT = $('contentText');
const CONTENT_CASE = $('contentCase');
const CONTENT_GO = $('contentGo');
const CONTENT_STOP = $('contentStop');
export const CONTENT_CLEAR = $('contentClear');

const NAME_RESULT_FIRST_TEXT = 'search by name or filters first — contents are scanned within those results';
const CANCELLED_TEXT = 'cancelled';  // as the back end words a scan that was cancelled

const contentCalls = latestCall();  // leaveContentResult() supersedes the running scan's ticket
let contentBusy = false;            // a content_search call of the current name result is in flight
let contentCurrent = () => false;   // the running scan's ticket
let contentCancelAsked = false;     // "Cancel" was clicked since the scan was asked for
let endContentOp = () => {};        // ends the running scan's turn among the result operations

function setContentBusy(busy) {
  contentBusy = busy;
  setShown(CONTENT_GO, !busy);
  setShown(CONTENT_STOP, busy);
}

function showContentReply(reply, phrase) {
  setResultTotal(reply.total);
  setContentActive(true);
  resultReplaced(true);  // the selection is kept (it is keyed by path)
  setShown(CONTENT_CLEAR, true);
  if (sortState) {
    setSortState(null);  // the narrowed set keeps the stored order, whatever sort made it
    buildHead();
  }
  SEARCH_META.textContent = contentSummary(reply, phrase);
  CONTENT_META.textContent = contentDoneText(reply);
  showResultRows({total: resultTotal, keepScroll: false});
}

function runContentSearch() {
  const phrase = CONTENT_TEXT.value.trim();
  if (phrase === '' || contentBusy) return;
  const current = contentCalls.start();
  contentCurrent = current;
  contentCancelAsked = false;
  setContentBusy(true);
  CONTENT_META.textContent = 'starting...';
  // The turn ends when the scan answers, or at once when a search of the user's makes it stale.
  onShownResult(() => new Promise((resolve) => {
    endContentOp = resolve;
    scanShownResult(phrase, current).finally(resolve);
  }));
}

async function scanShownResult(phrase, current) {
  if (!current()) return;  // a search of the user's came first
  if (contentCancelAsked || resultTotal === 0) {
    CONTENT_META.textContent = contentCancelAsked ? CANCELLED_TEXT : NAME_RESULT_FIRST_TEXT;
    setContentBusy(false);
    return;
  }
  try {
    const reply = await invoke('content_search', {text: phrase, caseSensitive: CONTENT_CASE.checked});
    if (current()) showContentReply(reply, phrase);
  } catch (e) {
    if (current()) CONTENT_META.textContent = String(e);  // the back end's message, unchanged
  } finally {
    if (current()) setContentBusy(false);
  }
}

function clearContentFilter() {
  CONTENT_TEXT.value = '';
  leaveContentResult();
  runSearch();
}

// Called by leaveContentResult(): the name result the running scan started from is gone, so its
// answer will be dropped and the box is free for a scan of the new result.
export function supersedeContentSearch() {
  contentCalls.supersede();
  endContentOp();
  if (contentBusy) setContentBusy(false);
}

listen('content-progress', ({payload}) => {
  if (!contentBusy || !contentCurrent()) return;
  CONTENT_META.textContent = 'scanning ' + fmt(payload.done) + ' / ' + fmt(payload.total) + ' files · ' +
    counted(payload.hits, 'hit');
});

CONTENT_GO.addEventListener('click', () => runContentSearch());
CONTENT_STOP.addEventListener('click', () => {
  contentCancelAsked = true;
  invoke('content_cancel').catch(() => {});
});
CONTENT_CLEAR.addEventListener('click', () => clearContentFilter());
CONTENT_TEXT.addEventListener('keydown', (event) => {
  if (event.key !== 'Enter') return;
  if (CONTENT_TEXT.value.trim() === '' && contentActive) clearContentFilter();
  else runContentSearch();
});
