// The folder audit panel: can this folder be deleted without losing anything?
//
// runAudit(path) opens the panel and runs `audit_folder`; only the newest run's answer is shown
// (a run started meanwhile owns the panel, the busy mark and the buttons, and the back end
// cancels the older run). "audit-progress" updates the progress line while a run is busy. The
// collect buttons act on the reply they were built from and go to the Collector, each entry with
// the audited folder and the names of the files it vouches for: the audit knows their copies
// elsewhere only by name, so the Collector holds an entry back when the same batch may take
// those copies too (trash_guard.js).

const AUDIT_PANEL = $('auditPanel');
const AP_PATH = $('apPath');
const AP_VERDICT = $('apVerdict');
const AP_LIST = $('apList');
const AP_PROG = $('apProg');
const AP_DOTS = $('apDots');
const AP_CANCEL = $('apCancel');
const AP_COLLECT_SAFE = $('apCollectSafe');
const AP_COLLECT = $('apCollect');

const auditCalls = latestCall();
let auditBusy = false;
let lastAuditPath = null;
let auditReply = null;  // the reply the collect buttons act on

function setAuditVerdict(text, kind) {
  AP_VERDICT.textContent = text;
  AP_VERDICT.className = kind || '';
}

function setAuditBusy(busy) {
  auditBusy = busy;
  setShown(AP_CANCEL, busy);
}

async function runAudit(path) {
  lastAuditPath = path;
  AUDIT_PANEL.classList.add('open');
  AP_PATH.textContent = path;
  AP_PATH.title = path;
  setAuditVerdict('', '');
  AP_LIST.replaceChildren();
  auditReply = null;
  setShown(AP_COLLECT, false);
  setShown(AP_COLLECT_SAFE, false);
  AP_PROG.textContent = 'listing files and finding candidates…';
  setAuditBusy(true);
  const current = auditCalls.start();
  let reply = null;
  let failure = null;
  try {
    reply = await invoke('audit_folder', {path, ignoreDotfiles: AP_DOTS.checked});
  } catch (err) {
    failure = String(err);
  }
  if (!current()) return;
  if (reply) showAuditReply(path, reply);
  else showAuditFailure(failure);
  setAuditBusy(false);
}

function showAuditFailure(message) {
  setAuditVerdict(message, 'warn');
  AP_PROG.textContent = '';
}

function showAuditReply(path, reply) {
  auditReply = {path, reply};
  if (auditBadCount(reply) === 0) {
    setAuditVerdict(auditSafeVerdict(reply), 'good');
    AP_COLLECT.textContent = 'Add folder to Collector';
    setShown(AP_COLLECT, true);
  } else {
    setAuditVerdict(auditUnsafeVerdict(reply), 'warn');
    AP_LIST.replaceChildren(...auditSectionRows(reply));
  }
  if (reply.safe_paths.length > 0) {
    AP_COLLECT_SAFE.textContent = auditCollectSafeText(reply.safe_paths);
    setShown(AP_COLLECT_SAFE, true);
  }
  AP_PROG.textContent = auditDoneText(reply);
}

function auditSectionRows(reply) {
  return auditSectionLines(reply).map(({head, text}) => {
    const row = el('div', head ? 'apHead' : 'apRow', text);
    if (!head) row.title = text;
    return row;
  });
}

function collectAuditedFolder() {
  if (!auditReply) return;
  const {path, reply} = auditReply;
  const skipped = reply.skipped_dotfiles || 0;
  if (skipped > 0 && !window.confirm(auditDotfilesQuestion(skipped))) return;
  const names = reply.safe_paths.map(([file]) => baseName(file));
  collectorAdd(path, reply.total_bytes, true, false, {kind: 'audit', folder: path, names});
  AP_COLLECT.textContent = 'Added to Collector ✓';
}

function collectAuditSafeFiles() {
  if (!auditReply) return;
  const safe = auditReply.reply.safe_paths;
  const folder = auditReply.path;
  for (const [path, size] of safe) collectorAdd(path, size, false, true, {kind: 'audit', folder, names: [baseName(path)]});
  updateCollector();
  AP_COLLECT_SAFE.textContent = 'Added ' + fmt(safe.length) + ' ✓';
}

function cancelAudit() {
  invoke('audit_cancel').catch(() => {});
}

AP_CANCEL.addEventListener('click', cancelAudit);
$('apClose').addEventListener('click', () => {
  AUDIT_PANEL.classList.remove('open');
  if (auditBusy) cancelAudit();
});
AP_COLLECT.addEventListener('click', collectAuditedFolder);
AP_COLLECT_SAFE.addEventListener('click', collectAuditSafeFiles);
AP_DOTS.addEventListener('change', () => {
  if (lastAuditPath !== null && !auditBusy) runAudit(lastAuditPath);
});

listen('audit-progress', ({payload}) => {
  if (auditBusy) AP_PROG.textContent = auditProgressText(payload.done, payload.total);
});
