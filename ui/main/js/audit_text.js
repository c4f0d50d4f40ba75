// Texts of the folder audit panel (no DOM): the verdict line, the section headers and the
// collect button, from an `AuditOut` reply.
//
// The safe verdict claims that every file has a verified copy only when no dot file was left
// unchecked; otherwise it names the checked files and how many dot files were not looked at.

import {human} from './size_text.js';
import {fmt} from './helpers.js';

const AUDIT_SECTIONS = [
  ['unique', 'Only exists here — move or copy these first'],
  ['mismatched', 'Same name elsewhere but DIFFERENT content — check before deleting'],
  ['lost', 'Unreadable here and no healthy copy found anywhere'],
];
const AUDIT_SECTION_ROWS = 500;

// The list of an unsafe verdict: per non-empty section its header, its first 500 paths and, when
// there are more, the line that counts the rest; [{head: true, text}] or [{head: false, text}].
export function auditSectionLines(reply) {
  const lines = [];
  for (const [key, title] of AUDIT_SECTIONS) {
    const paths = reply[key];
    if (paths.length === 0) continue;
    lines.push({head: true, text: title + ' (' + paths.length + '):'});
    for (const path of paths.slice(0, AUDIT_SECTION_ROWS)) lines.push({head: false, text: path});
    if (paths.length > AUDIT_SECTION_ROWS) lines.push({head: true, text: '…and ' + (paths.length - AUDIT_SECTION_ROWS) + ' more'});
  }
  return lines;
}

export function auditBadCount(reply) {
  return reply.unique.length + reply.mismatched.length + reply.lost.length;
}

export function auditSafeVerdict(reply) {
  const skipped = reply.skipped_dotfiles || 0;
  let text = skipped === 0
    ? '✓ Safe to delete — all ' + fmt(reply.total) + ' files (' + human(reply.total_bytes) + ') have verified copies elsewhere'
    : '✓ All ' + fmt(reply.total) + ' checked files (' + human(reply.total_bytes) + ') have verified copies elsewhere — ' +
      fmt(skipped) + ' dot ' + (skipped === 1 ? 'file was' : 'files were') + ' not checked';
  if (reply.damaged_covered) {
    text += ' (' + fmt(reply.damaged_covered) + ' unreadable locally — cloud placeholders or damage — but verified elsewhere)';
  }
  return text;
}

export function auditUnsafeVerdict(reply) {
  let text = '⚠ Not safe to delete — ' + fmt(auditBadCount(reply)) + ' of ' + fmt(reply.total) +
    ' files have no verified copy elsewhere. Covered: ' + fmt(reply.covered) + ' verified duplicates';
  if (reply.damaged_covered) {
    text += ' + ' + fmt(reply.damaged_covered) + ' unreadable locally (cloud placeholders or damage) but verified elsewhere';
  }
  return text + '.';
}

// The question asked before a folder with unchecked dot files goes to the Collector.
export function auditDotfilesQuestion(skipped) {
  return fmt(skipped) + ' dot ' + (skipped === 1 ? 'file' : 'files') + ' in this folder ' +
    (skipped === 1 ? 'was' : 'were') + ' not checked and will go to the Collector with the folder. Add the folder anyway?';
}

function auditSafeBytes(safePaths) {
  let total = 0;
  for (const [, size] of safePaths) total += Number(size) || 0;
  return total;
}

export function auditCollectSafeText(safePaths) {
  return 'Collect ' + fmt(safePaths.length) + ' safe files (' + human(auditSafeBytes(safePaths)) + ')';
}

export function auditProgressText(done, total) {
  return 'verifying ' + fmt(done) + ' / ' + fmt(total) + ' files… (reading full contents — big folders take a while)';
}

export function auditDoneText(reply) {
  return 'checked ' + fmt(reply.total) + ' files in ' + (reply.elapsed_ms / 1000).toFixed(1) + ' s';
}
