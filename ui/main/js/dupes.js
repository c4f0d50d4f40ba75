// The Duplicates view: a scan for likely copies (same size, same name ignoring case), the groups
// with a default selection, verification by content hash one group at a time or all of them,
// and the checked copies sent to the Collector.
//
// Every decision is the page's; the back end answers `find_duplicates` and `hash_paths` and
// reports "hash-progress". Verification marks, badges, checkboxes and open groups live only in
// the rendered elements: a new scan or another sort order rebuilds every group from the last
// reply with the default selection. A copy that a store manages is never checked, neither by
// default nor by verification, because deleting it would break the installation.
//
// Each group element carries its reply record (`dup`) and its row records (`rows`: element,
// checkbox, badge, file record and the marks managed, err and damaged) for the batch actions of
// this view and of the keeper rules.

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
let dupeScopeSig = '';
let verifyStop = false;
let verifyAllRunning = false;

// A button's text for a while, then its own text again.
function flashText(button, text, restText, ms) {
  clearTimeout(button.flashTimer);
  button.textContent = text;
  button.flashTimer = setTimeout(() => { button.textContent = restText; }, ms);
}

// ---- scope chips

function renderDupeChips() {
  const ids = indexedIds();
  for (const id of dupeScopeOff) if (!(id in volCounts)) dupeScopeOff.delete(id);
  if (ids.length < 2) {
    setShown(DUPE_SCOPE, false);
    dupeScopeSig = '';
    return;
  }
  const sig = ids.join(',') + '|' + [...dupeScopeOff].sort((a, b) => a - b).join(',');
  if (sig === dupeScopeSig) return;  // live index updates call this often
  dupeScopeSig = sig;
  setShown(DUPE_SCOPE, true);
  for (const chip of DUPE_SCOPE.querySelectorAll('.chip')) chip.remove();
  for (const id of ids) {
    const chip = el('button', dupeScopeOff.has(id) ? 'chip' : 'chip on', labelForVol(id));
    chip.title = volRoots[id] || '';
    chip.addEventListener('click', () => toggleDupeScope(id));
    DUPE_SCOPE.append(chip);
  }
}

// At least one location stays in scope. Toggling starts no scan.
function toggleDupeScope(id) {
  if (!dupeScopeOff.has(id)) {
    if (indexedIds().filter((other) => !dupeScopeOff.has(other)).length === 1) return;
    dupeScopeOff.add(id);
  } else {
    dupeScopeOff.delete(id);
  }
  dupeScopeSig = '';
  renderDupeChips();
}

// The volumes switched on, or undefined (every location, later ones included) when all are on.
function dupeScopeParam() {
  const ids = indexedIds();
  const on = ids.filter((id) => !dupeScopeOff.has(id));
  return on.length >= 1 && on.length < ids.length ? on : undefined;
}

// ---- scan

function scanSummary(reply) {
  let text = `${fmt(reply.total_groups)} duplicate group(s) · ${human(reply.total_reclaimable)} reclaimable · ` +
      `scanned ${fmt(reply.scanned)} files in ${(reply.elapsed_ms / 1000).toFixed(1)}s`;
  // The reply keeps the groups with the most reclaimable space.
  if (reply.groups.length < reply.total_groups) text += ` · showing top ${fmt(reply.groups.length)} by reclaimable space`;
  return text;
}

async function runDuplicates() {
  if (dupeBusy) return;
  dupeBusy = true;
  DUPE_GO.disabled = true;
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

// The copy kept by default: the newest free copy, the earliest on equal times; none when a store
// manages every copy.
function defaultKeeper(files) {
  let keeper = null;
  for (const file of files) {
    if (file.managed != null) continue;
    if (keeper === null || file.mtime_ms > keeper.mtime_ms) keeper = file;
  }
  return keeper;
}

function storeOf(label) {
  const cut = label.indexOf(' · ');
  return cut < 0 ? label : label.slice(0, cut);
}

function fileRow(file, group, keeper) {
  const row = el('div', 'dgfile');
  const cb = el('input');
  cb.type = 'checkbox';
  cb.dataset.path = file.path;
  cb.dataset.size = String(group.size);
  cb.checked = file.managed == null && keeper !== null && file !== keeper;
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
  name.title = group.name;
  head.append(el('span', 'tri', '▸'), name);
  if (allManaged) {
    const tag = el('span', 'tag', 'app-managed');
    tag.title = MANAGED_ALL_TIP;
    head.append(tag);
  }
  head.append(el('span', 'dgsize', `${human(group.size)} × ${group.count}`),
              el('span', 'dgrecl', `${human(group.reclaimable)} reclaimable`));
  return head;
}

function groupElement(group) {
  const keeper = defaultKeeper(group.files);
  const allManaged = group.files.length > 0 && group.files.every((file) => file.managed != null);
  const groupEl = el('div', 'dgroup');
  const head = groupHead(group, allManaged);
  const body = el('div', 'dgbody');
  const rows = group.files.map((file) => fileRow(file, group, keeper));
  const verifyBtn = el('button', null, 'Verify by content');
  const collectBtn = el('button', null, 'Add checked to Collector');
  const buttons = el('div', 'dgbtns');
  buttons.append(verifyBtn, collectBtn);
  body.append(...rows.map((rec) => rec.el), buttons);
  groupEl.append(head, body);
  groupEl.dup = group;
  groupEl.body = body;
  groupEl.rows = rows;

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

function groupElements() {
  return [...DUPE_LIST.querySelectorAll('.dgroup')];
}

// Every checked row of the given groups goes to the Collector as a file of its group's size.
function collectChecked(groupEls) {
  let n = 0;
  for (const groupEl of groupEls) {
    for (const rec of groupEl.rows) {
      if (!rec.cb.checked) continue;
      collectorAdd(rec.file.path, groupEl.dup.size, false, true);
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

// Hashes every listed copy of the group and marks each row: identical (checked unless it is the
// newest of its set, or a store's copy), unique (unchecked) or unreadable (unchecked, err, and
// damaged for a disk read error). Answers the number of sets of identical copies.
async function verifyRows(groupEl) {
  const rows = groupEl.rows;
  for (const rec of rows) setBadge(rec, '⏳ hashing…', 'dim');
  const answers = await invoke('hash_paths', {paths: rows.map((rec) => rec.file.path)});
  const byPath = new Map(answers.map(([path, hash, error]) => [path, {hash, error}]));

  const sets = new Map();  // hash -> row records sharing it
  for (const rec of rows) {
    const hash = byPath.get(rec.file.path)?.hash;
    if (!hash) continue;
    if (!sets.has(hash)) sets.set(hash, []);
    sets.get(hash).push(rec);
  }
  const newestOf = new Map();  // hash -> the row kept of that set
  for (const [hash, set] of sets) {
    let newest = set[0];
    for (const rec of set) if ((rec.file.mtime_ms || 0) > (newest.file.mtime_ms || 0)) newest = rec;
    newestOf.set(hash, newest);
  }

  let identicalSets = 0;
  for (const set of sets.values()) if (set.length >= 2) identicalSets++;
  for (const rec of rows) {
    const answer = byPath.get(rec.file.path);
    if (!answer || !answer.hash) {
      const reason = (answer && answer.error) || 'no result for this path';
      setBadge(rec, '⚠ ' + shortReason(reason), 'warn', reason);
      rec.cb.checked = false;
      setRowMark(rec, 'err', true);
      setRowMark(rec, 'damaged', reason.startsWith('disk read error'));
      continue;
    }
    setRowMark(rec, 'err', false);
    setRowMark(rec, 'damaged', false);
    if (sets.get(answer.hash).length >= 2) {
      setBadge(rec, '✓ identical', 'good');
      rec.cb.checked = newestOf.get(answer.hash) !== rec && !rec.managed;
    } else {
      setBadge(rec, '◆ unique', 'dim');
      rec.cb.checked = false;
    }
  }
  groupEl.classList.add('verified');
  groupEl.classList.toggle('has-dups', identicalSets > 0);
  return identicalSets;
}

async function verifyGroupButton(groupEl, button) {
  button.disabled = true;
  button.textContent = 'Verifying…';
  try {
    const sets = await verifyRows(groupEl);
    button.textContent = sets > 0 ? 'Verified' : 'No real duplicates';
    applyConfirmedOnly();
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
    done++;
    filesDone += groupEl.rows.length;
    if (sets > 0) confirmed++;
    showVerifyProgress(done, pending.length, filesDone, filesTotal, confirmed);
  }
  verifyAllRunning = false;
  DUPE_VERIFY_ALL.classList.remove('running');
  DUPE_VERIFY_ALL.textContent = 'Verify all';
  setShown(DUPE_PROGRESS, false);
  DUPE_PROGRESS_FILL.style.width = '0';
  const withDups = groupElements().filter((groupEl) => groupEl.classList.contains('has-dups')).length;
  DUPE_META.textContent = `verified ${done} group(s) · ${withDups} with real duplicates` + (stopped ? ' (stopped)' : '');
  applyConfirmedOnly();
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
