// The Duplicates view: a scan for likely copies (same size, same name ignoring case), the groups
// with a default selection, verification by content hash one group at a time or all of them,
// and the checked copies sent to the Collector.
//
// Every decision is the page's; the back end answers `find_duplicates` and `hash_paths` and
// reports "hash-progress". Verification marks, badges, checkboxes and open groups live only in
// the rendered elements: a new scan or another sort order rebuilds every group from the last
// reply, with nothing checked. Same name and size is only a guess, so no copy is checked before
// verification proves it identical to another, and then only the copies of a set of identical
// files beyond the one kept: a copy that turned out unique or could not be read never is. A copy
// that a store manages is never checked either, because deleting it would break the installation.
// The content hashes found are kept for the scan (`dupeHashes`), so that a move to the Trash can
// tell whether an identical copy stays; every group of the collected copies is hashed again then.
//
// Each group element carries its reply record (`dup`) and its row records (`rows`: element,
// checkbox, badge, file record, content hash once verified, and the marks managed, err and
// damaged) for the batch actions of this view and of the keeper rules. What leaves the disk
// through the Collector leaves the groups too, and a group left with one copy goes.

import {invoke, listen} from './bridge.js';
import {human} from './size_text.js';
import {counted, fmt, fmtDate} from './helpers.js';
import {$, el, flashText, setShown} from './dom.js';
import {setTip} from './tip.js';
import {scopeChips} from './scope_chips.js';
import {goesWith} from './trash_guard.js';
import {collectorAdd, updateCollector} from './collector.js';
import {ruleChecks} from './keeper_rule.js';

const DUPE_GO = $('dupeGo');
const DUPE_META = $('dupeMeta');
const DUPE_LIST = $('dupeList');
const DUPE_SCOPE = $('dupeScope');
const DUPE_SORT = $('dupeSort');
const DUPE_PROGRESS = $('dupeProgress');
const DUPE_PROGRESS_FILL = DUPE_PROGRESS.firstElementChild;
const DUPE_VERIFY_ALL = $('dupeVerifyAll');
const DUPE_ONLY = $('dupeOnly');
const DUPE_COLLECT_ALL = $('dupeCollectAll');
const DUPE_BATCH = ['dupeRuleAll', 'dupeDamaged', 'dupeVerifyAll', 'dupeOnlyLbl', 'dupeCollectAll'].map($);
const MANAGED_ALL_TIP = 'Every copy belongs to an installed app — reclaim this space by uninstalling through the app, not by deleting files.';

let dupeGroups = [];
let dupeBusy = false;
const dupeScopeOff = new Set();
let verifyStop = false;
let verifyAllRunning = false;
let dupeScanGen = 0;  // raised by every scan: a "Verify all" of an older list stops and stays quiet
const dupeHashes = new Map();  // path -> {hash, error} of the copies verified since the scan

// ---- scope chips

// Toggling a chip starts no scan.
const dupeChips = scopeChips(DUPE_SCOPE, dupeScopeOff, '', () => {});
export const renderDupeChips = dupeChips.render;
const dupeScopeParam = dupeChips.param;

// ---- scan

function scanSummary(reply) {
  let text = `${counted(reply.total_groups, 'duplicate group')} · ${human(reply.total_reclaimable)} reclaimable · ` +
      `scanned ${fmt(reply.scanned)} files in ${(reply.elapsed_ms / 1000).toFixed(1)}s`;
  // The reply keeps the groups with the most reclaimable space.
  if (reply.groups.length < reply.total_groups) text += ` · showing top ${fmt(reply.groups.length)} by reclaimable space`;
  return text;
}

async function runDuplicates() {
  if (dupeBusy) return;
  dupeBusy = true;
  DUPE_GO.disabled = true;
  dupeScanGen++;
  endVerifyAll();
  dupeHashes.clear();
  DUPE_META.textContent = 'scanning…';
  DUPE_LIST.replaceChildren();
  try {
    const reply = await invoke('find_duplicates', {
      includeSystem: $('dupeSys').checked,
      minBytes: parseInt($('dupeMin').value, 10),
      scope: dupeScopeParam(),
    });
    DUPE_META.textContent = scanSummary(reply);
    dupeGroups = reply.groups;
    sortAndRenderDupes();
  } catch (error) {
    DUPE_META.textContent = String(error);
  } finally {
    dupeBusy = false;
    DUPE_GO.disabled = false;
  }
}

const DUPE_ORDERS = {
  reclaim: (a, b) => b.reclaimable - a.reclaimable,
  size: (a, b) => b.size - a.size,
  count: (a, b) => b.count - a.count,
  name: (a, b) => a.name.toLowerCase().localeCompare(b.name.toLowerCase()),
};

// A stable sort, so ties keep the reply's order.
function sortAndRenderDupes() {
  renderDupGroups([...dupeGroups].sort(DUPE_ORDERS[DUPE_SORT.value] || DUPE_ORDERS.reclaim));
}

// ---- rendering

function storeOf(label) {
  const cut = label.indexOf(' · ');
  return cut < 0 ? label : label.slice(0, cut);
}

function fileRow(file, group) {
  const row = el('div', 'dgfile');
  const cb = el('input');
  cb.type = 'checkbox';
  cb.dataset.path = file.path;
  cb.dataset.size = String(group.size);
  const path = el('span', 'dgpath');
  path.append(el('bdi', null, file.path));
  path.title = file.path;
  row.append(cb, path);
  if (file.managed != null) {
    const tag = el('span', 'tag', file.managed);
    tag.title = 'This copy belongs to an installed app — deleting it would break the install (and the app would ' +
        `re-download it). Remove it through ${storeOf(file.managed)} instead.`;
    row.append(tag);
    row.classList.add('managed');
  }
  const badge = el('span', 'hashtag');
  row.append(el('span', 'dgdate', fmtDate(file.mtime_ms)), badge);
  return {el: row, cb, badge, file, managed: file.managed != null, err: false, damaged: false};
}

function setRowMark(rec, mark, on) {
  rec[mark] = on;
  rec.el.classList.toggle(mark, on);
}

function groupHead(group, allManaged) {
  const head = el('div', 'dghead');
  const name = el('span', 'dgname', group.name);
  setTip(name, group.name);
  head.append(el('span', 'tri', '▸'), name);
  if (allManaged) {
    const tag = el('span', 'tag', 'app-managed');
    tag.title = MANAGED_ALL_TIP;
    head.append(tag);
  }
  head.append(el('span', 'dgsize'), el('span', 'dgrecl'));
  return head;
}

// Bytes freed by removing the spare copies: every free copy when a store keeps one, else every
// free copy but one.
function spareBytes(size, free, managed) {
  return size * (managed > 0 ? free : Math.max(free - 1, 0));
}

// What the group can free as far as the page knows: after verification only what its sets of
// identical copies can, before it the finder's estimate.
function groupReclaimable(groupEl) {
  if (!groupEl.classList.contains('verified')) return groupEl.dup.reclaimable;
  const sets = new Map();  // hash -> [free, managed]
  for (const rec of groupEl.rows) {
    if (!rec.hash) continue;
    const counts = sets.get(rec.hash) || [0, 0];
    counts[rec.managed ? 1 : 0]++;
    sets.set(rec.hash, counts);
  }
  let bytes = 0;
  for (const [free, managed] of sets.values()) if (free + managed >= 2) bytes += spareBytes(groupEl.dup.size, free, managed);
  return bytes;
}

function refreshGroupHead(groupEl) {
  const group = groupEl.dup;
  groupEl.querySelector('.dgsize').textContent = `${human(group.size)} × ${group.count}`;
  const recl = groupEl.querySelector('.dgrecl');
  const different = groupEl.classList.contains('verified') && !groupEl.classList.contains('has-dups');
  recl.textContent = different ? 'no real duplicates' : `${human(groupReclaimable(groupEl))} reclaimable`;
  recl.classList.toggle('none', different);
}

function groupElement(group) {
  const allManaged = group.files.length > 0 && group.files.every((file) => file.managed != null);
  const groupEl = el('div', 'dgroup');
  const head = groupHead(group, allManaged);
  const body = el('div', 'dgbody');
  const rows = group.files.map((file) => fileRow(file, group));
  const verifyBtn = el('button', null, 'Verify by content');
  const collectBtn = el('button', null, 'Add checked to Collector');
  const buttons = el('div', 'dgbtns');
  buttons.append(verifyBtn, collectBtn);
  body.append(...rows.map((rec) => rec.el), buttons);
  groupEl.append(head, body);
  groupEl.dup = group;
  groupEl.body = body;
  groupEl.rows = rows;
  refreshGroupHead(groupEl);

  head.addEventListener('click', () => {
    const open = groupEl.classList.toggle('open');
    head.firstElementChild.textContent = open ? '▾' : '▸';
  });
  verifyBtn.addEventListener('click', () => verifyGroupButton(groupEl, verifyBtn));
  collectBtn.addEventListener('click', () => {
    const n = collectChecked([groupEl]);
    flashText(collectBtn, n > 0 ? `Added ${n} to Collector ✓` : 'Nothing checked', 'Add checked to Collector', 1600);
  });
  return groupEl;
}

function renderDupGroups(groups) {
  DUPE_LIST.replaceChildren(...groups.map(groupElement));
  for (const control of DUPE_BATCH) setShown(control, groups.length > 0);
  applyConfirmedOnly();
}

export function groupElements() {
  return [...DUPE_LIST.querySelectorAll('.dgroup')];
}

// Where a copy of this group came from, for the move to the Trash (trash_guard.js).
export function dupeOrigin(groupEl) {
  return {kind: 'dupes', group: groupEl.dup, copies: groupEl.dup.files.map((file) => file.path)};
}

// Every checked row of the given groups goes to the Collector as a file of its group's size.
function collectChecked(groupEls) {
  let n = 0;
  for (const groupEl of groupEls) {
    for (const rec of groupEl.rows) {
      if (!rec.cb.checked) continue;
      collectorAdd(rec.file.path, groupEl.dup.size, false, true, dupeOrigin(groupEl));
      n++;
    }
  }
  if (n > 0) updateCollector();
  return n;
}

// ---- verification

// The reason shown in a badge: the message up to " — ", then up to " (".
function shortReason(message) {
  return message.split(' — ')[0].split(' (')[0];
}

function setBadge(rec, text, kind, tip) {
  rec.badge.textContent = text;
  rec.badge.className = 'hashtag ' + kind;
  rec.badge.title = tip || '';
}

// Hashes the paths and keeps what each answered: {hash} or {error}.
async function hashCopies(paths) {
  const answers = await invoke('hash_paths', {paths});
  const byPath = new Map(answers.map(([path, hash, error]) => [path, {hash, error}]));
  for (const path of paths) dupeHashes.set(path, byPath.get(path) || {hash: '', error: 'no result for this path'});
}

// Hashes every listed copy of the group and marks its rows (markVerified). Answers the number of
// sets of identical copies.
async function verifyRows(groupEl) {
  for (const rec of groupEl.rows) setBadge(rec, '⏳ hashing…', 'dim');
  await hashCopies(groupEl.rows.map((rec) => rec.file.path));
  return markVerified(groupEl);
}

// Marks each row of the group by the hashes found: identical, unique or unreadable (err, and
// damaged for a disk read error). Of each set of identical copies every free one but the newest
// ends up checked, every other row unchecked. Answers the number of such sets.
function markVerified(groupEl) {
  const rows = groupEl.rows;
  const counts = new Map();  // hash -> number of rows sharing it
  for (const rec of rows) {
    const {hash} = dupeHashes.get(rec.file.path) || {};
    rec.hash = hash || null;
    if (hash) counts.set(hash, (counts.get(hash) || 0) + 1);
  }
  let identicalSets = 0;
  for (const n of counts.values()) if (n >= 2) identicalSets++;
  for (const rec of rows) {
    if (!rec.hash) {
      const reason = dupeHashes.get(rec.file.path)?.error || 'no result for this path';
      setBadge(rec, '⚠ ' + shortReason(reason), 'warn', reason);
      setRowMark(rec, 'err', true);
      setRowMark(rec, 'damaged', reason.startsWith('disk read error'));
      continue;
    }
    setRowMark(rec, 'err', false);
    setRowMark(rec, 'damaged', false);
    if (counts.get(rec.hash) >= 2) setBadge(rec, '✓ identical', 'good');
    else setBadge(rec, '◆ unique', 'dim');
  }
  const checks = ruleChecks(rows, [], 'newest');
  for (const rec of rows) rec.cb.checked = checks.has(rec);
  groupEl.classList.add('verified');
  groupEl.classList.toggle('has-dups', identicalSets > 0);
  refreshGroupHead(groupEl);
  return identicalSets;
}

async function verifyGroupButton(groupEl, button) {
  button.disabled = true;
  button.textContent = 'Verifying…';
  try {
    const sets = await verifyRows(groupEl);
    button.textContent = sets > 0 ? 'Verified' : 'No real duplicates';
    applyConfirmedOnly();
    if (!verifyAllRunning && groupEl.isConnected) DUPE_META.textContent = dupeListSummary();
  } catch (error) {
    button.textContent = 'Verify failed';
    button.disabled = false;
  }
}

listen('hash-progress', ({payload}) => {
  for (const groupEl of groupElements()) {
    const rec = groupEl.rows.find((row) => row.file.path === payload.path);
    if (!rec) continue;
    if (rec.badge.textContent.startsWith('⏳')) rec.badge.textContent = `⏳ hashing… ${Number(payload.mb).toLocaleString()} MB`;
    return;
  }
});

function showVerifyProgress(done, total, filesDone, filesTotal, confirmed) {
  const pct = filesTotal === 0 ? 100 : Math.round((filesDone / filesTotal) * 100);
  DUPE_PROGRESS_FILL.style.width = pct + '%';
  DUPE_META.textContent = `verifying ${fmt(filesDone)}/${fmt(filesTotal)} files (${pct}%) · ${confirmed} confirmed`;
}

// Ends a "Verify all" run as the bar shows it; a run of an older list ends here too, when a scan
// starts, and then leaves the bar and the status line to the new list.
function endVerifyAll() {
  verifyAllRunning = false;
  DUPE_VERIFY_ALL.classList.remove('running');
  DUPE_VERIFY_ALL.textContent = 'Verify all';
  setShown(DUPE_PROGRESS, false);
  DUPE_PROGRESS_FILL.style.width = '0';
}

async function verifyAll() {
  if (verifyAllRunning) {
    verifyStop = true;
    return;
  }
  const pending = groupElements().filter((groupEl) => !groupEl.classList.contains('verified'));
  if (pending.length === 0) {
    DUPE_META.textContent = 'all groups already verified';
    return;
  }
  const gen = dupeScanGen;
  verifyStop = false;
  verifyAllRunning = true;
  DUPE_VERIFY_ALL.classList.add('running');
  DUPE_VERIFY_ALL.textContent = 'Stop';
  const filesTotal = pending.reduce((sum, groupEl) => sum + groupEl.rows.length, 0);
  setShown(DUPE_PROGRESS, true);
  let done = 0;
  let filesDone = 0;
  let confirmed = 0;
  let stopped = false;
  showVerifyProgress(done, pending.length, filesDone, filesTotal, confirmed);
  for (const groupEl of pending) {
    if (verifyStop) {
      stopped = true;
      break;
    }
    let sets = 0;
    try {
      sets = await verifyRows(groupEl);
    } catch (error) {
      // A group whose hashing failed counts as done; the run goes on.
    }
    if (gen !== dupeScanGen) return;  // a new scan owns the list, the bar and the status line
    done++;
    filesDone += groupEl.rows.length;
    if (sets > 0) confirmed++;
    showVerifyProgress(done, pending.length, filesDone, filesTotal, confirmed);
  }
  endVerifyAll();
  const withDups = groupElements().filter((groupEl) => groupEl.classList.contains('has-dups')).length;
  DUPE_META.textContent = `verified ${counted(done, 'group')} · ${withDups} with real duplicates · ${human(listedReclaimable())} reclaimable` +
      (stopped ? ' (stopped)' : '');
  applyConfirmedOnly();
}

function listedReclaimable() {
  return groupElements().reduce((sum, groupEl) => sum + groupReclaimable(groupEl), 0);
}

// The status line for the list as it stands: the groups that may still hold copies, what they
// can free, and what verification has shown so far.
function dupeListSummary() {
  const groups = groupElements();
  const verified = groups.filter((groupEl) => groupEl.classList.contains('verified'));
  const confirmed = verified.filter((groupEl) => groupEl.classList.contains('has-dups')).length;
  const different = verified.length - confirmed;
  let text = `${counted(groups.length - different, 'duplicate group')} · ${human(listedReclaimable())} reclaimable`;
  if (verified.length > 0) text += ` · ${fmt(confirmed)} confirmed by content`;
  if (different > 0) text += ` · ${fmt(different)} with no real duplicates`;
  return text;
}

// ---- the move to the Trash

// The group element on screen that shows this reply record, if any.
function groupElementOf(group) {
  return groupElements().find((groupEl) => groupEl.dup === group) || null;
}

// Hashes again, before a move to the Trash, every group of the collected copies, so that the
// Collector judges each copy by what is on disk now: a twin verified earlier may have been edited
// or deleted since, and a hash kept from then would let its last copy go. A group on screen that
// was never verified is verified there, with the progress the view shows; one verified before has
// its marks redrawn only when a hash changed (the user's checks stay); one of an older scan is
// hashed directly. `progress(done, total)` follows the groups.
export async function verifyForTrash(entries, progress) {
  const groups = new Map();  // reply record -> the copies' paths
  for (const entry of entries) {
    if (entry.origin?.kind === 'dupes') groups.set(entry.origin.group, entry.origin.copies);
  }
  let done = 0;
  progress(done, groups.size);
  for (const [group, copies] of groups) {
    const groupEl = groupElementOf(group);
    try {
      if (groupEl && !groupEl.classList.contains('verified')) await verifyRows(groupEl);
      else await rehashCopies(copies, groupEl);
    } catch (error) {
      // A copy whose hash is not known now has none, and stays where it is.
      for (const path of copies) dupeHashes.delete(path);
    }
    progress(++done, groups.size);
  }
  if (groups.size > 0) {
    applyConfirmedOnly();
    if (!verifyAllRunning) DUPE_META.textContent = dupeListSummary();
  }
}

// Hashes the copies afresh; a verified group on screen is marked again when a hash changed.
async function rehashCopies(copies, groupEl) {
  const before = copies.map((path) => dupeHashes.get(path)?.hash);
  await hashCopies(copies);
  const changed = copies.some((path, i) => dupeHashes.get(path)?.hash !== before[i]);
  if (groupEl && changed) markVerified(groupEl);
}

export const dupeContentOf = (path) => dupeHashes.get(path);

// Forgets every copy that left the disk (a done path, or one below a done folder) and drops it
// from the groups; a group left with fewer than two copies goes. The status line then counts what
// is left.
export function dropFromDupes(donePaths) {
  const done = new Set(donePaths);
  // A copy that left is no longer a copy that stays, for any entry still collected.
  for (const path of [...dupeHashes.keys()]) if (goesWith(path, done)) dupeHashes.delete(path);
  let dropped = 0;
  for (const groupEl of groupElements()) {
    const gone = groupEl.rows.filter((rec) => goesWith(rec.file.path, done));
    if (gone.length === 0) continue;
    dropped += gone.length;
    const group = groupEl.dup;
    for (const rec of gone) rec.el.remove();
    groupEl.rows = groupEl.rows.filter((rec) => !gone.includes(rec));
    group.files = group.files.filter((file) => !goesWith(file.path, done));
    group.count = Math.max(group.count - gone.length, 0);
    group.reclaimable = Math.max(group.reclaimable - gone.length * group.size, 0);
    if (groupEl.rows.length < 2) {
      groupEl.remove();
      dupeGroups = dupeGroups.filter((g) => g !== group);
    } else if (groupEl.classList.contains('verified')) {
      markVerified(groupEl);  // a copy whose twin went is unique now
    } else {
      refreshGroupHead(groupEl);
    }
  }
  if (dropped === 0) return;
  applyConfirmedOnly();
  for (const control of DUPE_BATCH) setShown(control, groupElements().length > 0);
  DUPE_META.textContent = `${fmt(dropped)} moved to the Trash · ` + dupeListSummary();
}

// ---- batch controls

function applyConfirmedOnly() {
  const only = DUPE_ONLY.checked;
  for (const groupEl of groupElements()) setShown(groupEl, !only || groupEl.classList.contains('has-dups'));
}

DUPE_GO.addEventListener('click', runDuplicates);
DUPE_SORT.addEventListener('change', sortAndRenderDupes);
DUPE_VERIFY_ALL.addEventListener('click', verifyAll);
DUPE_ONLY.addEventListener('change', applyConfirmedOnly);
DUPE_COLLECT_ALL.addEventListener('click', () => {
  const groups = groupElements().filter((groupEl) => !DUPE_ONLY.checked || groupEl.classList.contains('has-dups'));
  const n = collectChecked(groups);
  flashText(DUPE_COLLECT_ALL, n > 0 ? `Added ${n} ✓` : 'Nothing checked', 'Add all checked to Collector', 1800);
});
