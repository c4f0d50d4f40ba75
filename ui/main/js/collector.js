// The Collector: the page's one basket of files and folders gathered for deletion, and the only
// place that deletes. Every view adds to it through collectorAdd (callers that add many pass
// `defer` and call updateCollector once); the panel lists what is gathered, and after the page's
// own confirmation everything goes to the Trash with one `delete_paths`, after which the search
// and the Disk Space view are shown again without what went.
//
// The map lives in the page only, in insertion order, one entry per path: adding a path that is
// there already changes nothing. Its total adds sizes that different views measure differently
// (allocated or logical bytes), so it is an indication, not a measurement. Removing an entry
// never touches its file.

const CP_MAX_ROWS = 300;
const CM_MAX_PATHS = 12;
const COLLECTOR_BTN = $('collectorBtn');
const COLLECTOR_PANEL = $('collectorPanel');
const CP_LIST = $('cpList');
const CP_TOTAL = $('cpTotal');
const CONFIRM_MODAL = $('confirmModal');
const CM_TITLE = $('cmTitle');
const CM_BODY = $('cmBody');
const CM_OK = $('cmOk');

const collector = new Map();  // full path -> {size, is_dir}
let collectorNoteTimer = null;  // a passing note on the Collector button

function collectorAdd(path, size, isDir, defer) {
  if (!collector.has(path)) collector.set(path, {size: Number(size) || 0, is_dir: !!isDir});
  if (!defer) updateCollector();
}

function collectorTotal() {
  let total = 0;
  for (const entry of collector.values()) total += entry.size;
  return total;
}

function updateCollector() {
  clearTimeout(collectorNoteTimer);
  const n = collector.size;
  const total = collectorTotal();
  COLLECTOR_BTN.textContent = n === 0 ? 'Collector' : `Collector (${fmt(n)}) · ${human(total)}`;
  COLLECTOR_BTN.classList.toggle('has', n > 0);
  CP_TOTAL.textContent = n === 0
    ? 'Nothing collected yet — right-click anything and choose "Add to Collector".'
    : `${fmt(n)} item(s) · ${human(total)}`;
  renderCollectorList(n);
}

function renderCollectorList(n) {
  const rows = [];
  for (const [path, entry] of collector) {
    if (rows.length === CP_MAX_ROWS) break;
    rows.push(collectorRow(path, entry));
  }
  if (n > CP_MAX_ROWS) rows.push(el('div', 'cpMore', `…and ${fmt(n - CP_MAX_ROWS)} more (all ${fmt(n)} will be deleted)`));
  CP_LIST.replaceChildren(...rows);
}

function collectorRow(path, entry) {
  const row = el('div', 'cpRow');
  const name = el('span', 'cpName', (entry.is_dir ? '\u{1F4C1} ' : '\u{1F4C4} ') + path);
  name.title = path;
  const remove = el('span', 'cpRemove', '✕');
  remove.title = 'Remove from Collector (does not touch the file)';
  remove.addEventListener('click', () => {
    collector.delete(path);
    updateCollector();
  });
  row.append(name, el('span', 'cpSize', entry.size ? human(entry.size) : ''), remove);
  return row;
}

// A short note in place of the button's text, then the button as the map says.
function noteOnCollector(text, ms) {
  clearTimeout(collectorNoteTimer);
  COLLECTOR_BTN.textContent = text;
  collectorNoteTimer = setTimeout(updateCollector, ms);
}

function setCollectorOpen(open) {
  COLLECTOR_PANEL.classList.toggle('open', open);
  COLLECTOR_BTN.classList.toggle('open', open);
  if (open) updateCollector();
}

// Shows the panel with what was just gathered (the empty folders, the audit's safe files).
function openCollectorPanel() {
  setCollectorOpen(true);
}

COLLECTOR_BTN.addEventListener('click', () => setCollectorOpen(!COLLECTOR_PANEL.classList.contains('open')));
$('cpClose').addEventListener('click', () => setCollectorOpen(false));
$('cpClear').addEventListener('click', () => {
  collector.clear();
  updateCollector();
});

// "Collect empty subfolders…": the topmost empty folders below `path`, as folders of size 0.
async function collectEmptyDirs(path) {
  let found;
  try {
    found = await invoke('find_empty_dirs', {path});
  } catch (error) {
    noteOnCollector(String(error).slice(0, 60), 2500);
    return;
  }
  if (found.length === 0) {
    noteOnCollector('No empty folders', 1600);
    return;
  }
  for (const dir of found) collectorAdd(dir, 0, true, true);
  openCollectorPanel();
}

// ---- the confirmation and the move to the Trash

function openDeleteConfirm() {
  const n = collector.size;
  if (n === 0) return;
  CM_TITLE.textContent = `Move ${n} item(s) (${human(collectorTotal())}) to the Trash?`;
  const paths = [...collector.keys()];
  const lines = paths.slice(0, CM_MAX_PATHS).map((path) => el('div', 'cmPath', path));
  if (n > CM_MAX_PATHS) lines.push(el('div', 'cmMore', `…and ${n - CM_MAX_PATHS} more`));
  CM_BODY.replaceChildren(...lines);
  CONFIRM_MODAL.classList.add('open');
}

function closeDeleteConfirm() {
  CONFIRM_MODAL.classList.remove('open');
}

async function confirmDelete() {
  CM_OK.disabled = true;
  try {
    await invoke('delete_paths', {paths: [...collector.keys()]});
  } catch (error) {
    // Nothing leaves the map: the user may confirm again, or cancel and edit the Collector.
    CM_BODY.replaceChildren(el('div', 'bad', String(error)));
    CM_OK.disabled = false;
    return;
  }
  CM_OK.disabled = false;
  collector.clear();
  updateCollector();
  closeDeleteConfirm();
  setCollectorOpen(false);
  refreshViewsAfterDelete();
}

// The search and the Disk Space view drop what was deleted.
function refreshViewsAfterDelete() {
  if (QUERY.value.trim() !== '') runSearch();
  if (spaceVol != null && navStack.length > 0) navigate(navStack[navStack.length - 1].frn);
}

$('cpDelete').addEventListener('click', openDeleteConfirm);
$('cmCancel').addEventListener('click', closeDeleteConfirm);
CONFIRM_MODAL.addEventListener('click', (event) => {
  if (event.target === CONFIRM_MODAL) closeDeleteConfirm();
});
CM_OK.addEventListener('click', confirmDelete);

updateCollector();
