// The content box of the Search view: searches inside the files of the current name result and
// narrows the list to the files that hold the phrase.
//
// One content search runs at a time; a second request meanwhile is ignored, and "content-progress"
// is shown only while one runs. The back end stores the hits only over the very result set the
// scan started from, so a search the user causes meanwhile (which replaces the name result and
// leaves the narrowed state, search_runner.js) makes the scan's answer stale: it is dropped here,
// and the list, `resultTotal` and the summary line keep describing what the back end holds.

const CONTENT_TEXT = $('contentText');
const CONTENT_CASE = $('contentCase');
const CONTENT_GO = $('contentGo');
const CONTENT_STOP = $('contentStop');

const NAME_RESULT_FIRST_TEXT = 'search by name or filters first — contents are scanned within those results';

const contentCalls = latestCall();  // leaveContentResult() supersedes the running scan's ticket
let contentBusy = false;            // a content_search call of the current name result is in flight
let contentCurrent = () => false;   // the running scan's ticket

function setContentBusy(busy) {
  contentBusy = busy;
  setShown(CONTENT_GO, !busy);
  setShown(CONTENT_STOP, busy);
}

// '12 file(s) containing "phrase" · scanned 3,400 in 2.3 s', with the skipped counts when not 0.
function contentSummary(reply, phrase) {
  let text = fmt(reply.total) + ' file(s) containing "' + phrase + '"' +
    ' · scanned ' + fmt(reply.scanned) + ' in ' + (reply.elapsed_ms / 1000).toFixed(1) + ' s';
  if (reply.skipped) text += ' · ' + fmt(reply.skipped) + ' skipped (>100 MB)';
  if (reply.skipped_cloud) text += ' · ' + fmt(reply.skipped_cloud) + ' online-only (content in the cloud, not on this PC)';
  return text;
}

function showContentReply(reply, phrase) {
  resultTotal = reply.total;
  contentActive = true;
  resultMovedOn();
  updateSelBar();  // the selection is kept (it is keyed by path) but now stands against this result
  setShown(CONTENT_CLEAR, true);
  if (sortState) {
    sortState = null;  // the narrowed set keeps the stored order, whatever sort made it
    buildHead();
  }
  SEARCH_META.textContent = contentSummary(reply, phrase);
  CONTENT_META.textContent = 'done — ✕ Clear to get the name matches back';
  showResultRows({total: resultTotal, keepScroll: false});
}

async function runContentSearch() {
  const phrase = CONTENT_TEXT.value.trim();
  if (phrase === '' || contentBusy) return;
  if (resultTotal === 0) {
    CONTENT_META.textContent = NAME_RESULT_FIRST_TEXT;
    return;
  }
  const current = contentCalls.start();
  contentCurrent = current;
  setContentBusy(true);
  CONTENT_META.textContent = 'starting...';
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
function supersedeContentSearch() {
  contentCalls.supersede();
  if (contentBusy) setContentBusy(false);
}

listen('content-progress', ({payload}) => {
  if (!contentBusy || !contentCurrent()) return;
  CONTENT_META.textContent = 'scanning ' + fmt(payload.done) + ' / ' + fmt(payload.total) + ' files · ' +
    fmt(payload.hits) + ' hit(s)';
});

CONTENT_GO.addEventListener('click', () => runContentSearch());
CONTENT_STOP.addEventListener('click', () => {
  invoke('content_cancel', {}).catch(() => {});
});
CONTENT_CLEAR.addEventListener('click', () => clearContentFilter());
CONTENT_TEXT.addEventListener('keydown', (event) => {
  if (event.key !== 'Enter') return;
  if (CONTENT_TEXT.value.trim() === '' && contentActive) clearContentFilter();
  else runContentSearch();
});
