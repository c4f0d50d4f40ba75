// The result list: a column header (click to sort, drag to reorder), a selection bar, and a
// virtual list of the back end's stored result set.
//
// Only the rows in view and OVERSCAN rows beyond each edge exist in the document, fetched with
// `fetch_results` and swapped in as one fragment; only the newest fetch is drawn. The selection
// is a map keyed by path, apart from the drawn rows, so it survives scrolling, sorts and silent
// refreshes. It remembers the result it was made on: once the result moves on under a kept
// selection, the header's select-all box no longer claims that everything is selected.

const RESULTS = $('results');
const SPACER = $('spacer');
const RESULTS_HEAD = $('resultsHead');
const SEL_BAR = $('selBar');
const SEL_COUNT = $('selCount');

const ROW = 24;
const OVERSCAN = 10;
const CAP = 100000;        // select-all takes at most this many rows
const PAGE_ROWS = 500;     // the most one fetch_results call answers
const SORT_FALLBACK_NOTE = ' · sorted by name (too many rows for full-path sort)';
const STALE_TIP = 'This cloud folder is disconnected right now — details may be out of date until it reconnects.';

const COLS = {
  size: {label: 'Size', head: 'h-size', key: 'size', desc: true},
  date: {label: 'Modified', head: 'h-date', key: 'mtime', desc: true},
  path: {label: 'Name & path', head: 'h-path', key: 'path', desc: false},
};
const DEFAULT_COL_ORDER = ['size', 'date', 'path'];

let colOrder = storedColOrder();
let sortState = null;      // {col, desc} of the user's column sort
let resultTotal = 0;
const fetchSeq = latestCall();
let renderedRange = {first: 0, last: -1};
const selectedResults = new Map();  // path -> {size, is_dir}

// Calls that read the stored result set over several steps (select-all, a column sort) belong
// to one result; resultMovedOn() makes them stale. resultGen counts results.
const resultCalls = latestCall();
let resultGen = 0;
let selectionGen = 0;      // the result the selection was made on
let dragCol = null;

function storedColOrder() {
  const order = loadJsonSetting('swColOrder');
  if (Array.isArray(order) && order.length === 3 && DEFAULT_COL_ORDER.every((id) => order.includes(id))) return order;
  return [...DEFAULT_COL_ORDER];
}

// The stored result set is being replaced (a search started) or another one is shown.
function resultMovedOn() {
  resultCalls.supersede();
  resultGen++;
}

// Sets the list to a result of `total` rows and draws what is in view. `keepScroll`: a silent
// refresh stays where the user is; anything else starts from the top.
function showResultRows({total, keepScroll}) {
  SPACER.style.height = total * ROW + 'px';
  if (!keepScroll) {
    SPACER.replaceChildren();
    RESULTS.scrollTop = 0;
  }
  renderedRange = {first: 0, last: -1};
  renderVisible(true);
}

// ---- drawing

async function renderVisible(force) {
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
    const cloud = cloudRootOf(hit.path);
    if (cloud) clouds.add(cloud);
    rows.append(resultRow(hit, first + k, cloud !== null && offlineCloudRoots.has(cloud)));
  });
  SPACER.replaceChildren(rows);
  if (clouds.size > 0 && await refreshCloudOffline([...clouds])) renderVisible(true);
}

function resultRow(hit, index, stale) {
  const selected = selectedResults.has(hit.path);
  const row = el('div', 'hit');
  row.classList.toggle('dir', hit.is_dir);
  row.classList.toggle('odd', index % 2 === 0);
  row.classList.toggle('stale', stale);
  row.classList.toggle('sel', selected);
  row.style.top = index * ROW + 'px';
  row.dataset.path = hit.path;
  row.dataset.size = String(hit.size);
  const box = el('input');
  box.type = 'checkbox';
  box.checked = selected;
  box.addEventListener('click', (event) => {
    event.stopPropagation();
    row.classList.toggle('sel', box.checked);
    setResultSelected(hit.path, hit.size, hit.is_dir, box.checked);
  });
  const cbx = el('span', 'cbx');
  cbx.append(box);
  row.append(cbx, ...colOrder.map((col) => resultCell(col, hit, stale)));
  return row;
}

function resultCell(col, hit, stale) {
  if (col === 'size') return el('span', 'sz', hit.size > 0 ? human(hit.size) : '');
  if (col === 'date') return el('span', 'dt', fmtDate(hit.mtime_ms));
  const cell = el('span', 'p', kindIcon(hit.is_dir) + ' ' + hit.path);
  if (stale) {
    const tag = el('span', 'staleTag', 'offline · last known');
    tag.title = STALE_TIP;
    cell.append(tag);
  }
  return cell;
}

RESULTS.addEventListener('scroll', () => renderVisible(false));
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

function buildHead() {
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
  cell.title = 'Click to sort · drag to reorder columns';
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

async function doSort(col) {
  if (resultTotal === 0) return;
  const desc = sortState !== null && sortState.col === col ? !sortState.desc : COLS[col].desc;
  const current = resultCalls.start();
  let reply;
  try {
    reply = await invoke('sort_results', {key: COLS[col].key, desc, useAlloc: useAllocSizes});
  } catch (e) {
    return;
  }
  if (!current()) return;
  sortState = {col, desc};
  buildHead();
  const meta = SEARCH_META.textContent;
  const noteAt = meta.indexOf(' · sorted');
  SEARCH_META.textContent = (noteAt >= 0 ? meta.slice(0, noteAt) : meta) + (reply.applied !== COLS[col].key ? SORT_FALLBACK_NOTE : '');
  renderedRange = {first: 0, last: -1};
  RESULTS.scrollTop = 0;
  renderVisible(true);
}

// ---- selection

function setResultSelected(path, size, isDir, on) {
  if (on) {
    if (selectedResults.size === 0) selectionGen = resultGen;
    selectedResults.set(path, {size: size || 0, is_dir: isDir});
  } else {
    selectedResults.delete(path);
  }
  updateSelBar();
}

function updateSelBar() {
  const n = selectedResults.size;
  SEL_COUNT.textContent = fmt(n);
  SEL_BAR.classList.toggle('show', n > 0);
  const all = n > 0 && n >= resultTotal && selectionGen === resultGen;
  HEAD_BOX.checked = all;
  HEAD_BOX.indeterminate = n > 0 && !all;
}

function clearResultSelection() {
  selectedResults.clear();
  selectionGen = resultGen;
  for (const row of SPACER.querySelectorAll('.hit.sel')) {
    row.classList.remove('sel');
    row.querySelector('.cbx input').checked = false;
  }
  updateSelBar();
}

// Selects every row of the current result, at most CAP, fetched page by page in the current
// order; a search started meanwhile abandons it, and the selection stays as it was.
async function selectAllResults() {
  if (resultTotal === 0) {
    updateSelBar();
    return;
  }
  if (resultTotal > CAP && !confirm('This search has ' + fmt(resultTotal) + ' results — select the first ' + fmt(CAP) + '?')) {
    updateSelBar();
    return;
  }
  const current = resultCalls.start();
  const wanted = Math.min(resultTotal, CAP);
  const rows = [];
  try {
    for (let offset = 0; offset < wanted; offset += PAGE_ROWS) {
      rows.push(...await invoke('fetch_results', {offset, count: Math.min(PAGE_ROWS, wanted - offset), useAlloc: useAllocSizes}));
      if (!current()) break;
    }
  } catch (e) {
    updateSelBar();
    return;
  }
  if (!current()) {
    updateSelBar();
    return;
  }
  selectedResults.clear();
  for (const hit of rows) selectedResults.set(hit.path, {size: hit.size || 0, is_dir: hit.is_dir});
  selectionGen = resultGen;
  updateSelBar();
  renderVisible(true);
}

$('selClear').addEventListener('click', clearResultSelection);
$('selCollect').addEventListener('click', () => {
  for (const [path, {size, is_dir}] of selectedResults) collectorAdd(path, size, is_dir, true);
  updateCollector();
  clearResultSelection();
});

buildHead();
