// The folder audit panel: can this folder be deleted without losing anything?
//
// runAudit(path) opens the panel and runs `audit_folder`; only the newest run's answer is shown
// (a run started meanwhile owns the panel, the busy mark and the buttons, and the back end
// cancels the older run). "audit-progress" updates the progress line while a run is busy. The
// collect buttons act on the reply they were built from and go to the Collector, each entry with
// the audited folder and the names of the files it vouches for: the audit knows their copies
// elsewhere only by name, so the Collector holds an entry back when the same batch may take
// those copies too (trash_guard.js). Before a move to the Trash every such folder is audited
// again (reauditForTrash), since a copy the first audit counted on may have gone meanwhile.

import {invoke, listen} from './bridge.js';
import {fmt} from './helpers.js';
import {$, el, setShown} from './dom.js';
import {closeOnEscape} from './dialogs.js';
import {latestCall} from './latest_call.js';
import {HELD_AUDIT_STALE, foldedName} from './trash_guard.js';
import {collectorAdd, updateCollector} from './collector.js';
import {
  auditBadCount, auditCollectSafeText, auditDoneText, auditDotfilesQuestion, auditProgressText, auditSafeVerdict,
  auditSectionLines, auditUnsafeVerdict,
} from './audit_text.js';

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

export async function runAudit(path) {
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
  const dots = AP_DOTS.checked;
  try {
    reply = await invoke('audit_folder', {path, ignoreDotfiles: dots});
  } catch (err) {
    failure = String(err);
  }
  if (!current()) return;
  if (reply) showAuditReply(path, reply, dots);
  else showAuditFailure(failure);
  setAuditBusy(false);
}

function showAuditFailure(message) {
  setAuditVerdict(message, 'warn');
  AP_PROG.textContent = '';
}

function showAuditReply(path, reply, dots) {
  auditReply = {path, reply, dots};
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
  const {path, reply, dots} = auditReply;
  const skipped = reply.skipped_dotfiles || 0;
  if (skipped > 0 && !window.confirm(auditDotfilesQuestion(skipped))) return;
  const names = reply.safe_paths.map(([file]) => foldedName(file));
  // The back end lets the folder go only while no more dot files than these are left unchecked.
  collectorAdd(path, reply.total_bytes, true, false, {kind: 'audit', folder: path, dots, names, skipped});
  AP_COLLECT.textContent = 'Added to Collector ✓';
}

function collectAuditSafeFiles() {
  if (!auditReply) return;
  const safe = auditReply.reply.safe_paths;
  const {path: folder, dots} = auditReply;
  for (const [path, size] of safe) collectorAdd(path, size, false, true, {kind: 'audit', folder, dots, names: [foldedName(path)]});
  updateCollector();
  AP_COLLECT_SAFE.textContent = 'Added ' + fmt(safe.length) + ' ✓';
}

// Audits again every folder that vouched for collected entries, with the setting it was audited
// with; answers a Map of the entries the new audit no longer vouches for (the folder itself unless
// nothing in it stands in the way, a file unless it is still among the safe files), path -> the
// reason. A folder whose audit fails vouches for nothing.
export async function reauditForTrash(entries) {
  // One audit per folder and setting: entries of one folder collected with and without dot files
  // are each judged by an audit like their own.
  const auditKey = (origin) => `${origin.dots}\0${origin.folder}`;
  const audits = new Map();  // key -> {folder, dots, safe: Set of safe paths, bad}
  for (const {origin} of entries) {
    if (origin?.kind === 'audit') audits.set(auditKey(origin), {folder: origin.folder, dots: origin.dots});
  }
  for (const audit of audits.values()) {
    try {
      const reply = await invoke('audit_folder', {path: audit.folder, ignoreDotfiles: audit.dots});
      audit.safe = new Set(reply.safe_paths.map(([safe]) => safe));
      audit.bad = auditBadCount(reply);
    } catch (error) {
      // No answer: the folder's entries stay.
    }
  }
  const held = new Map();
  for (const {path, is_dir, origin} of entries) {
    if (origin?.kind !== 'audit') continue;
    const {safe, bad} = audits.get(auditKey(origin));
    const vouched = safe !== undefined && (is_dir ? bad === 0 : safe.has(path));
    if (!vouched) held.set(path, HELD_AUDIT_STALE);
  }
  return held;
}

function cancelAudit() {
  invoke('audit_cancel').catch(() => {});
}

AP_CANCEL.addEventListener('click', cancelAudit);
function closeAuditPanel() {
  AUDIT_PANEL.classList.remove('open');
  if (auditBusy) cancelAudit();
}

$('apClose').addEventListener('click', closeAuditPanel);
closeOnEscape(AUDIT_PANEL, closeAuditPanel);
AP_COLLECT.addEventListener('click', collectAuditedFolder);
AP_COLLECT_SAFE.addEventListener('click', collectAuditSafeFiles);
AP_DOTS.addEventListener('change', () => {
  if (lastAuditPath !== null && !auditBusy) runAudit(lastAuditPath);
});

listen('audit-progress', ({payload}) => {
  if (auditBusy) AP_PROG.textContent = auditProgressText(payload.done, payload.total);
});
