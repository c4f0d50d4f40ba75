// The result list: a column header (click to sort, drag to reorder), a selection bar, and a
// virtual list of the back end's stored result set.
//
// Only the rows in view and OVERSCAN rows beyond each edge exist in the document, fetched with
// `fetch_results` and swapped in as one fragment; only the newest fetch is drawn. The selection
// is a map keyed by path, apart from the drawn rows, so it survives scrolling, sorts and silent
// refreshes. The header's select-all box is ticked only while every row of the result shown is
// known to be selected: after a select-all of the whole result, or once a kept selection that
// holds at least as many paths as the result has rows has been checked against its rows.
//
// The user's operations on the result shown - a column sort, a select-all, that check and a
// content scan (content_search.js) - run one after another (onShownResult), each once a search
// in flight has answered, with refreshes held from the moment it is asked for until it ends: a
// sort never reorders the rows a select-all is still reading, and a refresh never replaces the
// result under either. One asked for while a search the user caused is in flight acts on that
// search's result; a search the user causes while it runs makes it stale, and it stops.
//
// A row whose file is gone since the search comes back marked deleted: it is drawn as gone, with
// no path for the context menu or a double-click and a checkbox that cannot be ticked, and it is
// never selected.

import {invoke} from './bridge.js';
import {offlineCloudRoots, resultTotal, setSortSent, setSortState, sortState, useAllocSizes} from './state.js';
import {human} from './size_text.js';
import {cloudRootOf, fmt, fmtDate, refreshCloudOffline} from './helpers.js';
import {$, el, kindIcon} from './dom.js';
import {setTip} from './tip.js';
import {latestCall} from './latest_call.js';
import {readPages} from './paged_reads.js';
import {loadJsonSetting, saveSetting} from './storage.js';
import {SEARCH_META, holdRefreshes, searchSettled} from './search_runner.js';
import {isCurrentRow, listenForListKeys, resetCurrentRow} from './result_keys.js';
import {collectorAdd, updateCollector} from './collector.js';

export const RESULTS = $('results');
export const SPACER = $('spacer');
const RESULTS_HEAD = $('resultsHead');
const SEL_BAR = $('selBar');
const SEL_COUNT = $('selCount');

export const ROW = 24;
const OVERSCAN = 10;
const CAP = 100000;        // select-all takes at most this many rows
const SORT_FALLBACK_NOTE = ' · sorted by name (too many rows for full-path sort)';
const STALE_TIP = 'This cloud folder is disconnected right now — details may be out of date until it reconnects.';

export const COLS = {
  size: {label: 'Size', head: 'h-size', key: 'size', desc: true},
  date: {label: 'Modified', head: 'h-date', key: 'mtime', desc: true},
  path: {label: 'Name & path', head: 'h-path', key: 'path', desc: false},
};
const DEFAULT_COL_ORDER = ['size', 'date', 'path'];

let colOrder = storedColOrder();
const fetchSeq = latestCall();
let renderedRange = {first: 0, last: -1};
const selectedResults = new Map();  // path -> {size, is_dir}

// Calls that read or reorder the stored result set (select-all, a column sort, the check of the
// selection) belong to one result; stopResultReads() makes them stale.
const resultCalls = latestCall();
let resultOps = Promise.resolve();  // the end of the last operation on the result shown
let selectionCovers = false;        // every row of the result shown is known to be selected
let selectionEdits = 0;             // counts changes of the selection
let dragCol = null;

function storedColOrder() {
  const order = loadJsonSetting('swColOrder');
  if (Array.isArray(order) && order.length === 3 && DEFAULT_COL_ORDER.every((id) => order.includes(id))) return order;
  return [...DEFAULT_COL_ORDER];
}

// The stored result set is being replaced (a search started) or another one is shown.
export function stopResultReads() {
  resultCalls.supersede();
}

// Another result is shown. Its selection was cleared, or kept by path (a refresh, a content
// result): then whether it covers every row of the new result is found out again.
export function resultReplaced(keepSelection) {
  stopResultReads();
  if (keepSelection) checkSelectionCovers();
  else clearResultSelection();
}

// Runs `work` as the user's next operation on the result shown (see the top of this file).
export function onShownResult(work) {
  const release = holdRefreshes();
  const run = resultOps.then(searchSettled).then(work).finally(release);
  resultOps = run.catch(() => {});
  return run;
}

// Reads the rows at positions [0, wanted) of the stored set page by page (paged_reads.js), as
// long as `more(page)` says so; null when a call fails or `current()` went stale.
function readRows(wanted, current, more) {
  const fetchPage = (offset, count) => invoke('fetch_results', {offset, count, useAlloc: useAllocSizes});
  return readPages(wanted, fetchPage, current, more);
}

// Sets the list to a result of `total` rows and draws what is in view. `keepScroll`: a silent
// refresh stays where the user is; anything else starts from the top.
export function showResultRows({total, keepScroll}) {
  SPACER.style.height = total * ROW + 'px';
  if (!keepScroll) {
    SPACER.replaceChildren();
    RESULTS.scrollTop = 0;
  }
  resetCurrentRow(keepScroll);
  renderedRange = {first: 0, last: -1};
  renderVisible(true);
}

// ---- drawing

export async function renderVisible(force) {
  if (resultTotal === 0) {
    fetchSeq.supersede();
    SPACER.replaceChildren();
    return;
  }
  const top = RESULTS.scrollTop;
  const first = Math.max(0, Math.floor(top / ROW) - OVERSCAN);
  const last = Math.min(resultTotal - 1, Math.ceil((top + RESULTS.clientHeight) / ROW) + OVERSCAN);
  if (!force && first >= renderedRange.first && last <= renderedRange.last) return;
  const current = fetchSeq.start();
  let hits;
  try {
    hits = await invoke('fetch_results', {offset: first, count: last - first + 1, useAlloc: useAllocSizes});
  } catch (e) {
    return;
  }
  if (!current()) return;
  renderedRange = {first, last: first + hits.length - 1};
  const rows = document.createDocumentFragment();
  const clouds = new Set();
  hits.forEach((hit, k) => {
    if (hit.deleted) {
      rows.append(goneRow(hit, first + k));
      unselectGone(hit.path);
      return;
    }
    const cloud = cloudRootOf(hit.path);
    if (cloud) clouds.add(cloud);
    rows.append(resultRow(hit, first + k, cloud !== null && offlineCloudRoots.has(cloud)));
  });
  SPACER.replaceChildren(rows);
  if (clouds.size > 0 && await refreshCloudOffline([...clouds])) renderVisible(true);
}

const STALE_TAG = {cls: 'staleTag', text: 'offline · last known', tip: STALE_TIP};
const GONE_TAG = {cls: 'goneTag', text: 'deleted', tip: 'This was deleted from disk after the search.'};

// A row with its place, kind, shading, an unticked checkbox and its cells, the path's ending in
// `tag` when one is given; the callers add what acts on it.
function rowOf(hit, index, tag) {
  const row = el('div', 'hit');
  row.classList.toggle('dir', hit.is_dir);
  row.classList.toggle('odd', index % 2 === 0);
  row.style.top = index * ROW + 'px';
  row.dataset.row = String(index);
  row.classList.toggle('cur', isCurrentRow(index));
  const box = el('input');
  box.type = 'checkbox';
  const cbx = el('span', 'cbx');
  cbx.append(box);
  row.append(cbx, ...colOrder.map((col) => resultCell(col, hit, tag)));
  return {row, box};
}

function resultRow(hit, index, stale) {
  const selected = selectedResults.has(hit.path);
  const {row, box} = rowOf(hit, index, stale ? STALE_TAG : null);
  row.classList.toggle('stale', stale);
  row.classList.toggle('sel', selected);
  row.dataset.path = hit.path;
  row.dataset.size = String(hit.size);
  box.checked = selected;
  box.addEventListener('click', (event) => {
    event.stopPropagation();
    row.classList.toggle('sel', box.checked);
    setResultSelected(hit.path, hit.size, hit.is_dir, box.checked);
  });
  return row;
}

// A file or folder gone from disk since the search: where it was, marked, and nothing to act on.
function goneRow(hit, index) {
  const {row, box} = rowOf(hit, index, GONE_TAG);
  row.classList.add('gone');
  box.disabled = true;
  return row;
}

function resultCell(col, hit, tag) {
  if (col === 'size') return el('span', 'sz', hit.size > 0 ? human(hit.size) : '');
  if (col === 'date') return el('span', 'dt', fmtDate(hit.mtime_ms));
  const cell = el('span', 'p', kindIcon(hit.is_dir) + ' ' + hit.path);
  if (tag) {
    const label = el('span', tag.cls, tag.text);
    label.title = tag.tip;
    cell.append(label);
  }
  return cell;
}

RESULTS.addEventListener('scroll', () => renderVisible(false));
listenForListKeys();
// The list's height changes when the Search tab becomes active again or the window is resized:
// draw what came into view.
new ResizeObserver(() => renderVisible(false)).observe(RESULTS);

// ---- header

const HEAD_BOX = el('input');
HEAD_BOX.type = 'checkbox';
HEAD_BOX.title = 'Select all results';
HEAD_BOX.addEventListener('change', () => {
  if (HEAD_BOX.checked) selectAllResults();
  else clearResultSelection();
});

export function buildHead() {
  const boxCell = el('span', 'h-cbx');
  boxCell.append(HEAD_BOX);
  RESULTS_HEAD.replaceChildren(boxCell, ...colOrder.map(headCell));
  updateSelBar();
}

function headCell(col) {
  const spec = COLS[col];
  const sorted = sortState !== null && sortState.col === col;
  const cell = el('span', 'hcell ' + spec.head, spec.label + (sorted ? (sortState.desc ? ' ▼' : ' ▲') : ''));
  cell.classList.toggle('sorted', sorted);
  cell.draggable = true;
  cell.dataset.col = col;
  setTip(cell, 'Click to sort · drag to reorder columns');
  cell.addEventListener('click', () => doSort(col));
  cell.addEventListener('dragstart', (event) => {
    dragCol = col;
    event.dataTransfer.effectAllowed = 'move';
    event.dataTransfer.setData('text/plain', col);
  });
  cell.addEventListener('dragend', () => { dragCol = null; });
  cell.addEventListener('dragover', (event) => {
    event.preventDefault();
    cell.classList.add('dragover');
  });
  cell.addEventListener('dragleave', () => cell.classList.remove('dragover'));
  cell.addEventListener('drop', (event) => {
    event.preventDefault();
    cell.classList.remove('dragover');
    if (dragCol !== null && dragCol !== col) moveColumn(dragCol, col);
    dragCol = null;
  });
  return cell;
}

// Puts `moved` just before `target`: Size dropped on Name & path gives Modified, Size, Name & path.
function moveColumn(moved, target) {
  colOrder = colOrder.filter((col) => col !== moved);
  colOrder.splice(colOrder.indexOf(target), 0, moved);
  saveSetting('swColOrder', JSON.stringify(colOrder));
  buildHead();
  renderVisible(true);
}

function doSort(col) {
  return onShownResult(() => sortBy(col));
}

async function sortBy(col) {
  if (resultTotal === 0) return;
  const desc = sortState !== null && sortState.col === col ? !sortState.desc : COLS[col].desc;
  const current = resultCalls.start();
  const call = invoke('sort_results', {key: COLS[col].key, desc, useAlloc: useAllocSizes});
  setSortSent(call.catch(() => {}));
  let reply;
  try {
    reply = await call;
  } catch (e) {
    return;
  }
  if (!current()) return;
  setSortState({col, desc});
  buildHead();
  const meta = SEARCH_META.textContent;
  const noteAt = meta.indexOf(' · sorted');
  SEARCH_META.textContent = (noteAt >= 0 ? meta.slice(0, noteAt) : meta) + (reply.applied !== COLS[col].key ? SORT_FALLBACK_NOTE : '');
  renderedRange = {first: 0, last: -1};
  RESULTS.scrollTop = 0;
  resetCurrentRow(false);
  renderVisible(true);
}

// ---- selection

function setResultSelected(path, size, isDir, on) {
  selectionEdits++;
  if (on) {
    selectedResults.set(path, {size: size || 0, is_dir: isDir});
    checkSelectionCovers();
  } else {
    selectedResults.delete(path);
    selectionCovers = false;
    updateSelBar();
  }
}

// A path drawn as gone leaves the selection, so nothing is done with it.
function unselectGone(path) {
  if (!selectedResults.delete(path)) return;
  selectionEdits++;
  updateSelBar();
}

function updateSelBar() {
  const n = selectedResults.size;
  SEL_COUNT.textContent = fmt(n);
  SEL_BAR.classList.toggle('show', n > 0);
  const all = n > 0 && selectionCovers;
  HEAD_BOX.checked = all;
  HEAD_BOX.indeterminate = n > 0 && !all;
}

function clearResultSelection() {
  selectedResults.clear();
  selectionEdits++;
  selectionCovers = false;
  for (const row of SPACER.querySelectorAll('.hit.sel')) {
    row.classList.remove('sel');
    row.querySelector('.cbx input').checked = false;
  }
  updateSelBar();
}

const selectedOrGone = (hit) => hit.deleted || selectedResults.has(hit.path);

// Finds out whether the selection holds every row of the result shown. With fewer paths than
// rows it cannot; otherwise the rows are read until one that is not selected.
function checkSelectionCovers() {
  if (selectedResults.size < resultTotal || resultTotal === 0) {
    selectionCovers = false;
    updateSelBar();
    return;
  }
  onShownResult(async () => {
    const current = resultCalls.start();
    const edits = selectionEdits;
    let covered = true;
    const rows = await readRows(resultTotal, current, (page) => (covered = page.every(selectedOrGone)));
    if (rows === null || edits !== selectionEdits) return;
    selectionCovers = covered;
    updateSelBar();
  });
}

// Selects every row of the result shown, at most CAP, read page by page in the current order.
// A refresh waits for it; a search the user starts meanwhile abandons it, and the selection stays
// as it was.
function selectAllResults() {
  return onShownResult(async () => {
    if (resultTotal === 0) {
      updateSelBar();
      return;
    }
    if (resultTotal > CAP && !confirm('This search has ' + fmt(resultTotal) + ' results — select the first ' + fmt(CAP) + '?')) {
      updateSelBar();
      return;
    }
    const wanted = Math.min(resultTotal, CAP);
    const rows = await readRows(wanted, resultCalls.start());
    if (rows === null) {
      updateSelBar();
      return;
    }
    selectedResults.clear();
    for (const hit of rows) if (!hit.deleted) selectedResults.set(hit.path, {size: hit.size || 0, is_dir: hit.is_dir});
    selectionEdits++;
    selectionCovers = wanted === resultTotal;
    updateSelBar();
    renderVisible(true);
  });
}

$('selClear').addEventListener('click', clearResultSelection);
$('selCollect').addEventListener('click', () => {
  for (const [path, {size, is_dir}] of selectedResults) collectorAdd(path, size, is_dir, true);
  updateCollector();
  clearResultSelection();
});

buildHead();
