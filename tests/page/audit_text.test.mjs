// The texts of the folder audit panel, run outside a browser.
import assert from 'node:assert/strict';
import {test} from 'node:test';

import {HELPERS, loadPage} from './page_context.mjs';

const loadAuditText = () => loadPage([...HELPERS, 'audit_text.js']);

const reply = (fields) => ({
  total: 0, total_bytes: 0, covered: 0, damaged_covered: 0, unique: [], mismatched: [], lost: [], safe_paths: [],
  elapsed_ms: 0, skipped_dotfiles: 0, ...fields,
});

test('the safe verdict claims every file only when no dot file was skipped', () => {
  const page = loadAuditText();
  for (const [fields, text] of [
    [{total: 1200, total_bytes: 2048}, '✓ Safe to delete — all 1,200 files (2.0 KB) have verified copies elsewhere'],
    [{total: 3, total_bytes: 10, damaged_covered: 2},
     '✓ Safe to delete — all 3 files (10 B) have verified copies elsewhere (2 unreadable locally — cloud placeholders or damage — but verified elsewhere)'],
    [{total: 0, skipped_dotfiles: 2}, '✓ All 0 checked files (0 B) have verified copies elsewhere — 2 dot files were not checked'],
    [{total: 4, total_bytes: 4, skipped_dotfiles: 1}, '✓ All 4 checked files (4 B) have verified copies elsewhere — 1 dot file was not checked'],
  ]) assert.equal(page.call('auditSafeVerdict', reply(fields)), text);
  assert.equal(page.call('auditDotfilesQuestion', 2),
    '2 dot files in this folder were not checked and will go to the Collector with the folder. Add the folder anyway?');
});

test('the unsafe verdict counts what stands in the way and lists 500 paths a section', () => {
  const page = loadAuditText();
  const unique = Array.from({length: 1200}, (_, i) => `/d/u${i}`);
  const r = reply({total: 1203, covered: 1, damaged_covered: 1, unique, lost: ['/d/l']});
  assert.equal(page.call('auditUnsafeVerdict', r),
    '⚠ Not safe to delete — 1,201 of 1,203 files have no verified copy elsewhere. Covered: 1 verified duplicates' +
    ' + 1 unreadable locally (cloud placeholders or damage) but verified elsewhere.');
  const lines = JSON.parse(JSON.stringify(page.call('auditSectionLines', r)));  // into this realm
  assert.equal(lines.length, 1 + 500 + 1 + 2);
  assert.deepEqual(lines[0], {head: true, text: 'Only exists here — move or copy these first (1200):'});
  assert.deepEqual(lines[500], {head: false, text: '/d/u499'});
  assert.deepEqual(lines[501], {head: true, text: '…and 700 more'});
  assert.deepEqual(lines.slice(502), [
    {head: true, text: 'Unreadable here and no healthy copy found anywhere (1):'}, {head: false, text: '/d/l'},
  ]);
});

test('collect button, progress and done lines', () => {
  const page = loadAuditText();
  assert.equal(page.call('auditCollectSafeText', [['/a', 1024], ['/b', 1024], ['/c', 0]]), 'Collect 3 safe files (2.0 KB)');
  assert.equal(page.call('auditProgressText', 1230, 20000),
    'verifying 1,230 / 20,000 files… (reading full contents — big folders take a while)');
  assert.equal(page.call('auditDoneText', reply({total: 25, elapsed_ms: 1234.5})), 'checked 25 files in 1.2 s');
});
