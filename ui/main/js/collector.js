// The Collector: the page's one basket of files and folders gathered for deletion, and the only
// place that deletes. Every view adds to it through collectorAdd (callers that add many pass
// `defer` and call updateCollector once); the panel lists what is gathered, and after the page's
// own confirmation it goes to the Trash with one `delete_paths`, after which the search, the Disk
// Space view and the Duplicates view are shown again without what went.
//
// Nothing costs the last copy of a file: an entry that the Duplicates view or the folder audit
// added carries its origin, and before the confirmation asks, the groups of the collected copies
// are hashed again (what was verified earlier may have changed on disk since) and every entry
// without an identical copy that stays outside this batch is held back
// (trash_guard.js); the dialog says how many and why, and they stay in the Collector. What the
// user added by hand (a context menu, the search selection) always goes.
//
// A move that stops part-way answers which paths are done (moved, or already gone): those leave
// the Collector and every view, the rest stay, and confirming again moves the rest.
//
// The map lives in the page only, in insertion order, one entry per path: adding a path that is
// there already changes nothing, except that adding it by hand makes it the user's own pick. Its
// total adds sizes that different views measure differently (allocated or logical bytes), so it
// is an indication, not a measurement. Removing an entry never touches its file.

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

const collector = new Map();  // full path -> {size, is_dir, origin, held}

// `origin` tells where a copy came from (trash_guard.js); none means the user's pick by hand.
function collectorAdd(path, size, isDir, defer, origin) {
  const entry = collector.get(path);
  if (!entry) collector.set(path, {size: Number(size) || 0, is_dir: !!isDir, origin: origin || null, held: null});
  else if (!origin) entry.origin = null;
  if (!defer) updateCollector();
}

function collectorTotal() {
  let total = 0;
  for (const entry of collector.values()) total += entry.size;
  return total;
}

function updateCollector() {
  clearTimeout(COLLECTOR_BTN.flashTimer);  // the button's own text wins over a passing note
  const n = collector.size;
  const total = collectorTotal();
  COLLECTOR_BTN.textContent = n === 0 ? 'Collector' : `Collector (${fmt(n)}) · ${human(total)}`;
  COLLECTOR_BTN.classList.toggle('has', n > 0);
  CP_TOTAL.textContent = n === 0
    ? 'Nothing collected yet — right-click anything and choose "Add to Collector".'
    : `${counted(n, 'item')} · ${human(total)}`;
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
  const name = el('span', 'cpName', kindIcon(entry.is_dir) + ' ' + path);
  name.title = path;
  const remove = el('span', 'cpRemove', '✕');
  remove.title = 'Remove from Collector (does not touch the file)';
  remove.addEventListener('click', () => {
    collector.delete(path);
    updateCollector();
  });
  row.append(name);
  if (entry.held) {
    const held = el('span', 'cpHeld', 'held back');
    held.title = 'Not moved to the Trash: ' + entry.held;
    row.append(held);
  }
  row.append(el('span', 'cpSize', entry.size ? human(entry.size) : ''), remove);
  return row;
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
    flashText(COLLECTOR_BTN, String(error).slice(0, 60), updateCollector, 2500);
    return;
  }
  if (found.length === 0) {
    flashText(COLLECTOR_BTN, 'No empty folders', updateCollector, 1600);
    return;
  }
  for (const dir of found) collectorAdd(dir, 0, true, true);
  openCollectorPanel();
}

// ---- the confirmation and the move to the Trash

const confirmCalls = latestCall();  // the dialog's check belongs to the newest opening
let trashBatch = [];  // the paths the confirm button sends, in Collector order

// A path on one line, cut at its start so that the name stays in view.
function pathLine(path) {
  const line = el('div', 'cmPath');
  line.append(el('bdi', null, path));
  line.title = path;
  return line;
}

function pathLines(paths, max) {
  const lines = paths.slice(0, max).map(pathLine);
  if (paths.length > max) lines.push(el('div', 'cmMore', `…and ${paths.length - max} more`));
  return lines;
}

// The held-back entries under their reasons, at most CM_MAX_PATHS paths in all.
function heldLines(held) {
  const byReason = new Map();
  for (const [path, reason] of held) {
    if (!byReason.has(reason)) byReason.set(reason, []);
    byReason.get(reason).push(path);
  }
  const lines = [el('div', 'cmHeldHead', `${held.size} held back — they stay in the Collector:`)];
  let room = CM_MAX_PATHS;
  for (const [reason, paths] of byReason) {
    lines.push(el('div', 'cmReason', `${reason} (${paths.length}):`));
    lines.push(...paths.slice(0, room).map(pathLine));
    room = Math.max(room - paths.length, 0);
  }
  if (held.size > CM_MAX_PATHS) lines.push(el('div', 'cmMore', `…and ${held.size - CM_MAX_PATHS} more`));
  return lines;
}

// Verifies what needs it, holds back every entry without a copy that stays, and asks.
async function openDeleteConfirm() {
  if (collector.size === 0) return;
  const current = confirmCalls.start();
  trashBatch = [];
  CM_OK.disabled = true;
  CM_TITLE.textContent = 'Checking that a copy of every file stays…';
  CM_BODY.replaceChildren();
  CONFIRM_MODAL.classList.add('open');
  const entries = [...collector].map(([path, entry]) => ({path, ...entry}));
  await verifyForTrash(entries, (done, total) => {
    if (current() && total > 0) CM_BODY.replaceChildren(el('div', null, `verifying ${done}/${counted(total, 'group')} by content…`));
  });
  if (!current()) return;
  if (entries.some(({origin}) => origin?.kind === 'audit')) CM_BODY.replaceChildren(el('div', null, 'auditing the folders again…'));
  const stale = await reauditForTrash(entries);
  if (!current()) return;
  const held = heldBack(collector, dupeContentOf, stale);
  for (const [path, entry] of collector) entry.held = held.get(path) || null;
  updateCollector();
  trashBatch = [...collector.keys()].filter((path) => !held.has(path));
  const size = trashBatch.reduce((sum, path) => sum + collector.get(path).size, 0);
  CM_TITLE.textContent = trashBatch.length > 0
    ? `Move ${counted(trashBatch.length, 'item')} (${human(size)}) to the Trash?`
    : 'Nothing can go to the Trash';
  CM_BODY.replaceChildren(...pathLines(trashBatch, CM_MAX_PATHS), ...(held.size > 0 ? heldLines(held) : []));
  CM_OK.disabled = trashBatch.length === 0;
}

function closeDeleteConfirm() {
  confirmCalls.supersede();
  CONFIRM_MODAL.classList.remove('open');
}

// The paths a reply says are done: all that were sent for the plain count, else those named.
function donePaths(reply, sent) {
  return typeof reply === 'number' ? sent : reply.moved;
}

async function confirmDelete() {
  CM_OK.disabled = true;
  const sent = trashBatch;
  let reply;
  try {
    reply = await invoke('delete_paths', {paths: sent});
  } catch (error) {
    // Nothing moved and nothing leaves the map: the user may confirm again, or cancel and edit.
    CM_BODY.replaceChildren(el('div', 'bad', String(error)));
    CM_OK.disabled = false;
    return;
  }
  const done = donePaths(reply, sent);
  for (const path of done) collector.delete(path);
  trashBatch = sent.filter((path) => collector.has(path));
  updateCollector();
  refreshViewsAfterDelete(done);
  const gone = typeof reply === 'number' ? [] : reply.gone;
  if (reply.error) {
    // The rest stays listed and in the batch: confirming again moves it.
    const moved = done.length - gone.length;
    CM_TITLE.textContent = `Moved ${counted(moved, 'item')} to the Trash; ${fmt(trashBatch.length)} did not go`;
    const lines = [el('div', 'bad', reply.error)];
    if (gone.length > 0) lines.push(el('div', null, `${gone.length} already gone from disk — done.`));
    CM_BODY.replaceChildren(...lines, ...pathLines(trashBatch, CM_MAX_PATHS));
    CM_OK.disabled = false;
    return;
  }
  CM_OK.disabled = false;
  closeDeleteConfirm();
  // Held-back entries stay in view; with nothing left the panel closes.
  if (collector.size === 0) setCollectorOpen(false);
  if (gone.length > 0) flashText(COLLECTOR_BTN, `${gone.length} already gone from disk — done`, updateCollector, 2500);
}

// The search, the Disk Space view and the duplicate groups drop what left the disk.
function refreshViewsAfterDelete(done) {
  if (done.length === 0) return;
  if (queryTyped()) runSearch();
  if (spaceVol != null && navStack.length > 0) navigate(currentFrn());
  dropFromDupes(done);
}

$('cpDelete').addEventListener('click', openDeleteConfirm);
$('cmCancel').addEventListener('click', closeDeleteConfirm);
CONFIRM_MODAL.addEventListener('click', (event) => {
  if (event.target === CONFIRM_MODAL) closeDeleteConfirm();
});
CM_OK.addEventListener('click', confirmDelete);

updateCollector();
