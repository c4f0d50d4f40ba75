// The Collector: the page's one basket of files and folders gathered for deletion, and the only
// place that deletes. Every view adds to it through collectorAdd (callers that add many pass
// `defer` and call updateCollector once); the panel lists what is gathered, and after the page's
// own confirmation it goes to the Trash with one `delete_paths`, after which the search, the Disk
// Space view and the Duplicates view are shown again without what went.
//
// Nothing costs the last copy of a file: an entry that the Duplicates view, the folder audit or
// "Collect empty subfolders…" added carries its origin, and every such entry goes to
// `delete_paths` with what it relies on (`checks`: the copies and the hash it was verified with,
// the audited folder, or that it is an empty folder). The back end checks that again right
// before it moves each one and holds back what no longer holds; the reply names those with the
// reason, and they stay in the Collector marked "held back". When the confirmation opens, the page
// runs the same checks on what it knows (trash_guard.js: the groups hashed again, the audited
// folders audited again) to tell the user beforehand what will stay. What the user added by hand
// (a context menu, the search selection) always goes.
//
// A move that stops part-way answers which paths are done (moved, or already gone): those leave
// the Collector and every view, the rest stay, and confirming again moves the rest. A path that
// went without its restore record (a full disk, most likely; the move stops there) is named
// apart: it is in the Trash but cannot be put back from it. When the
// program stops answering during a move, the page cannot know what went: it says so, and once
// the program answers again it shows every view afresh; confirming again is safe, since what went
// counts as done and everything else is checked again.
//
// The map lives in the page only, in insertion order, one entry per path: adding a path that is
// there already changes nothing, except that adding it by hand makes it the user's own pick. Its
// total adds sizes that different views measure differently (allocated or logical bytes), so it
// is an indication, not a measurement. Removing an entry never touches its file.

import {invoke} from './bridge.js';
import {navStack, spaceVol} from './state.js';
import {human} from './size_text.js';
import {counted, fmt} from './helpers.js';
import {$, el, flashText, kindIcon} from './dom.js';
import {closeOnEscape} from './dialogs.js';
import {latestCall} from './latest_call.js';
import {currentFrn, navigate} from './space_nav.js';
import {queryTyped} from './locations.js';
import {runSearch} from './search_runner.js';
import {heldBack} from './trash_guard.js';
import {dropFromDupes, dupeContentOf, verifyForTrash} from './dupes.js';
import {reauditForTrash} from './audit.js';

const CP_MAX_ROWS = 300;
const CM_MAX_PATHS = 12;
const COLLECTOR_BTN = $('collectorBtn');
const COLLECTOR_PANEL = $('collectorPanel');
const CP_LIST = $('cpList');
const CP_TOTAL = $('cpTotal');
const CP_DELETE = $('cpDelete');
const CONFIRM_MODAL = $('confirmModal');
const CM_TITLE = $('cmTitle');
const CM_BODY = $('cmBody');
const CM_OK = $('cmOk');

const collector = new Map();  // full path -> {size, is_dir, origin, held}

// `origin` tells where a copy came from (trash_guard.js); none means the user's pick by hand.
export function collectorAdd(path, size, isDir, defer, origin) {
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

export function updateCollector() {
  clearTimeout(COLLECTOR_BTN.flashTimer);  // the button's own text wins over a passing note
  const n = collector.size;
  const total = collectorTotal();
  COLLECTOR_BTN.textContent = n === 0 ? 'Collector' : `Collector (${fmt(n)}) · ${human(total)}`;
  COLLECTOR_BTN.classList.toggle('has', n > 0);
  CP_TOTAL.textContent = n === 0
    ? 'Nothing collected yet — right-click anything and choose "Add to Collector".'
    : `${counted(n, 'item')} · ${human(total)}`;
  CP_DELETE.disabled = n === 0;  // nothing to move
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
  // The path is cut at its start like the confirmation's lines, so the file's name stays in view.
  const name = el('span', 'cpName', kindIcon(entry.is_dir) + ' ');
  const shown = el('span', 'cpPath');
  shown.append(el('bdi', null, path));
  name.append(shown);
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
closeOnEscape(COLLECTOR_PANEL, () => setCollectorOpen(false));
$('cpClear').addEventListener('click', () => {
  collector.clear();
  updateCollector();
});

// "Collect empty subfolders…": the topmost empty folders below `path`, as folders of size 0.
export async function collectEmptyDirs(path) {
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
  for (const dir of found) collectorAdd(dir, 0, true, true, {kind: 'empty'});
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

const CM_UNRECORDED = 'Moved, but its restore record could not be written: it cannot be put back from the Trash';

// The moved entries whose restore record is missing, under what that means.
function unrecordedLines(unrecorded) {
  if (unrecorded.length === 0) return [];
  return [el('div', 'bad cmApart', `${CM_UNRECORDED}:`), ...pathLines(unrecorded, CM_MAX_PATHS)];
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

// What one entry relies on, for the back end's check at the moment of its move; none for the
// user's own pick.
function checkOf(path, entry) {
  const origin = entry.origin;
  if (origin?.kind === 'dupes') return {path, kind: 'copy', hash: dupeContentOf(path)?.hash || '', copies: origin.copies};
  if (origin?.kind === 'audit') {
    const check = {path, kind: 'audited', folder: origin.folder, ignoreDotfiles: !!origin.dots};
    return origin.skipped === undefined ? check : {...check, skippedDotfiles: origin.skipped};
  }
  if (origin?.kind === 'empty') return {path, kind: 'empty'};
  return null;
}

function checksOf(paths) {
  return paths.map((path) => checkOf(path, collector.get(path))).filter(Boolean);
}

// A failure the back end answered: nothing moved. Anything else (the program stopped answering,
// the connection broke) leaves the outcome unknown.
function answeredFailure(message) {
  return /^(could not move to Trash: |invalid args |missing required key )/.test(message);
}

const ANSWER_RETRY_MS = 1000;

// Resolves once the program answers a request again.
async function untilAnswering() {
  for (;;) {
    try {
      await invoke('platform_info');
      return;
    } catch (error) {
      await new Promise((resolve) => setTimeout(resolve, ANSWER_RETRY_MS));
    }
  }
}

// The move's outcome is unknown: say so, and show everything afresh once the program answers.
// The dialog is told only while it is still this one: closed or opened again meanwhile, it
// belongs to a newer check.
async function moveOutcomeUnknown(error) {
  const current = confirmCalls.start();
  CM_TITLE.textContent = 'The outcome of the move is unknown';
  CM_BODY.replaceChildren(
    el('div', 'bad', `Seekwell stopped answering during the move (${error}).`),
    el('div', null, 'Some items may have gone to the Trash. The views are refreshed once it answers again.'));
  await untilAnswering();
  refreshAllViews();
  if (!current()) return;
  CM_TITLE.textContent = 'The outcome of the move is unknown — Seekwell answers again';
  CM_BODY.append(el('div', null, 'Confirming again moves only what is still there; what went counts as done.'));
  CM_OK.disabled = false;
}

// The entries held back by the back end, with its reasons; they leave the batch.
function markHeld(held) {
  for (const [path, reason] of held) {
    const entry = collector.get(path);
    if (entry) entry.held = reason;
  }
}

async function confirmDelete() {
  CM_OK.disabled = true;
  const sent = trashBatch;
  let reply;
  try {
    reply = await invoke('delete_paths', {paths: sent, checks: checksOf(sent)});
  } catch (error) {
    const message = String(error);
    if (!answeredFailure(message)) {
      moveOutcomeUnknown(message);
      return;
    }
    // Nothing moved and nothing leaves the map: the user may confirm again, or cancel and edit.
    CM_BODY.replaceChildren(el('div', 'bad', message));
    CM_OK.disabled = false;
    return;
  }
  const done = donePaths(reply, sent);
  const held = new Map(typeof reply === 'number' ? [] : reply.held);
  for (const path of done) collector.delete(path);
  markHeld(held);
  trashBatch = sent.filter((path) => collector.has(path) && !held.has(path));
  updateCollector();
  refreshViewsAfterDelete(done);
  const gone = typeof reply === 'number' ? [] : reply.gone;
  const moved = done.length - gone.length;
  if (reply.error || held.size > 0) {
    // The rest stays listed and in the batch: confirming again moves it. What was held back stays
    // in the Collector, out of the batch.
    CM_TITLE.textContent = reply.error
      ? `Moved ${counted(moved, 'item')} to the Trash; ${fmt(trashBatch.length + held.size)} did not go`
      : `${moved > 0 ? `Moved ${counted(moved, 'item')} to the Trash` : 'Nothing went to the Trash'}; ${fmt(held.size)} held back`;
    const lines = reply.error ? [el('div', 'bad', reply.error)] : [];
    lines.push(...unrecordedLines(reply.unrecorded || []));
    if (gone.length > 0) lines.push(el('div', null, `${gone.length} already gone from disk — done.`));
    CM_BODY.replaceChildren(...lines, ...pathLines(trashBatch, CM_MAX_PATHS), ...(held.size > 0 ? heldLines(held) : []));
    CM_OK.disabled = trashBatch.length === 0;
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
  refreshAllViews();
  dropFromDupes(done);
}

// The search and the Disk Space view as the back end knows them now.
function refreshAllViews() {
  if (queryTyped()) runSearch();
  if (spaceVol != null && navStack.length > 0) navigate(currentFrn());
}

CP_DELETE.addEventListener('click', openDeleteConfirm);
$('cmCancel').addEventListener('click', closeDeleteConfirm);
closeOnEscape(CONFIRM_MODAL, closeDeleteConfirm);
CONFIRM_MODAL.addEventListener('click', (event) => {
  if (event.target === CONFIRM_MODAL) closeDeleteConfirm();
});
CM_OK.addEventListener('click', confirmDelete);

updateCollector();
