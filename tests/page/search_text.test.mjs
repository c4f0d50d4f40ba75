// The Search view's texts and query tokens, run outside a browser: the filters' tokens read from
// and written into the query, the hidden-folder names, the summary lines of a name and of a
// content search, and the newest-answer helper.
import assert from 'node:assert/strict';
import {test} from 'node:test';

import {HELPERS, loadPage} from './page_context.mjs';

const SEARCH_TEXT = [...HELPERS, 'latest_call.js', 'search_summary.js', 'filter_tokens.js'];

function searchPage() {
  const page = loadPage(SEARCH_TEXT);
  page.run("SEP = '/'");
  return page;
}

test('writing a filter drops every token of its kind, in any case, and appends the new ones', () => {
  const page = searchPage();
  for (const [query, re, tokens, written] of [
    ['report mtime:>2024-01-01', 'DATE_TOK', ['modified:<7d'], 'report modified:<7d'],
    ['  a   Modified:<1y  b ', 'DATE_TOK', [], 'a b'],
    ['big Size:<5mb size:>1gb', 'SIZE_TOK', [], 'big'],
    ['x type:file', 'TYPE_TOK', ['type:dir'], 'x type:dir'],
    ['', 'SIZE_TOK', ['size:>1.5gb'], 'size:>1.5gb'],
    ['resize:>1 size', 'SIZE_TOK', ['size:>1mb'], 'resize:>1 size size:>1mb'],
  ]) {
    assert.equal(page.run(`withTokens(${JSON.stringify(query)}, ${re}, ${JSON.stringify(tokens)})`), written, query);
  }
});

test('the Modified control reads presets, custom bounds and nothing from the query', () => {
  const page = searchPage();
  for (const [query, choice] of [
    ['invoice modified:<30d', {choice: '30d', after: '', before: ''}],
    ['x MTIME:<1Y', {choice: '1y', after: '', before: ''}],
    ['modified:<2w', {choice: 'custom', after: '', before: ''}],
    ['modified:>2025-01-01 modified:<2025-02-01', {choice: 'custom', after: '2025-01-01', before: '2025-02-01'}],
    ['modified:>2025-1-1', {choice: 'custom', after: '', before: ''}],
    ['modified:', {choice: '', after: '', before: ''}],
    ['plain', {choice: '', after: '', before: ''}],
  ]) {
    assert.deepEqual(JSON.parse(page.run(`JSON.stringify(dateChoice(${JSON.stringify(query)}))`)), choice, query);
  }
  assert.deepEqual(JSON.parse(page.run("JSON.stringify(dateTokensFor('custom', '2025-01-01', ''))")), ['modified:>2025-01-01']);
  assert.deepEqual(JSON.parse(page.run("JSON.stringify(dateTokensFor('7d', '2025-01-01', ''))")), ['modified:<7d']);
});

test('the Size control reads presets and custom bounds with their units', () => {
  const page = searchPage();
  const none = {number: '', unit: null};
  for (const [query, choice] of [
    ['size:>1mb', {choice: '1mb', min: none, max: none}],
    ['SIZE:>100MB', {choice: '100mb', min: none, max: none}],
    ['size:>2mb', {choice: 'custom', min: {number: '2', unit: 'mb'}, max: none}],
    ['size:>1.5GB size:<3', {choice: 'custom', min: {number: '1.5', unit: 'gb'}, max: {number: '3', unit: null}}],
    ['size:<2tb', {choice: 'custom', min: none, max: {number: '2', unit: 'tb'}}],
    ['size:', {choice: '', min: none, max: none}],
  ]) {
    assert.deepEqual(JSON.parse(page.run(`JSON.stringify(sizeChoice(${JSON.stringify(query)}))`)), choice, query);
  }
  assert.deepEqual(JSON.parse(page.run("JSON.stringify(sizeTokensFor('custom', {number: '1.5', unit: 'gb'}, {number: '', unit: 'mb'}))")), ['size:>1.5gb']);
  assert.deepEqual(JSON.parse(page.run("JSON.stringify(sizeTokensFor('100mb', {number: '1', unit: 'kb'}, {number: '', unit: 'mb'}))")), ['size:>100mb']);
});

test('the Type control follows the last type token', () => {
  const page = searchPage();
  for (const [query, choice] of [['type:file type:folder', 'dir'], ['Type:FILE', 'file'], ['type:link', ''], ['x', '']]) {
    assert.equal(page.call('typeChoice', query), choice, query);
  }
});

test('hidden folders: short chip names and the hidden state of a folder', () => {
  const page = searchPage();
  assert.equal(page.call('shortEx', '/volumes/work/cache/build'), '…/build');
  assert.equal(page.call('shortEx', '/data/tmp'), '/data/tmp');
  page.run("exList = ['/data/tmp', '/srv/', '/data/Qx', '/data/Été']");
  for (const [path, state] of [
    ['/data/tmp', 'direct'],
    ['/data/Qx', 'direct'],  // entries as written
    ['/data/Été', 'direct'],
    ['/data/été/x', 'inherited'],  // no folder Été is known beside été: the entry of another case names it
    ['/data/tmp/a/b', 'inherited'],
    ['/data/tmpfiles', null],
    ['/srv/x', 'inherited'],
    ['/data', null],
  ]) {
    assert.equal(page.call('exState', path), state, path);
  }
  // Entries as written name their own folder; one of another case (such as an older lower-case
  // entry) names the folder only where none beside it is spelled like the entry.
  page.run("exList = ['/d/Qx', '/d/\u00c9t\u00e9', '/old/photos']");
  const siblings = ['/d/Qx', '/d/qx', '/d/\u00e9t\u00e9'];
  for (const [path, state, among] of [
    ['/d/Qx', 'direct', siblings],
    ['/d/qx', null, siblings],
    ['/d/\u00e9t\u00e9', 'direct', siblings],         // été: no folder Été beside it
    ['/d/\u00e9t\u00e9', null, [...siblings, '/d/\u00c9t\u00e9']],
    ['/old/Photos', 'direct', ['/old/Photos']],
    ['/d/Qx\\y', null, ['/d/Qx\\y']],                 // "\" is a byte of the name
    ['/d/Qx/y', 'inherited', ['/d/Qx/y']],
    // Above the folder, likewise: an entry of another case names a folder above it only where the
    // folders above the ones beside it have none of the entry's spelling.
    ['/d/qx/y', 'inherited', ['/d/qx/y', '/d/qx/z']],
    ['/d/qx/y', null, ['/d/Qx/a', '/d/qx/y']],
    ['/d/\u00e9t\u00e9/x', 'inherited', ['/d/\u00e9t\u00e9/x']],
    ['/d/\u00e9t\u00e9/x', null, ['/d/\u00e9t\u00e9/x', '/d/\u00c9t\u00e9/z']],
  ]) {
    assert.equal(page.call('exState', path, among), state, `${path} among ${among}`);
  }
});

test('the folder tree: a folder\'s own entry before its parent\'s; the locations are siblings of each other', () => {
  const page = searchPage();
  page.run("exList = ['/d/h', '/d/h/sub', '/d/Qx']");
  const listed = ['/d/h/sub', '/d/h/other'];
  const roots = ['/d/Qx', '/d/qx', '/e'];
  for (const [path, isRoot, siblings, parentHidden, state] of [
    ['/d/h/sub', false, listed, true, 'direct'],  // hidden on its own too: its entry can be removed
    ['/d/h/other', false, listed, true, 'inherited'],
    ['/d/h/other', false, listed, false, null],
    ['/d/Qx', true, roots, false, 'direct'],
    ['/d/qx', true, roots, false, null],  // the entry names the location of its own spelling
    ['/e', true, roots, false, null],
  ]) {
    assert.equal(page.call('treeNodeState', path, isRoot, siblings, parentHidden), state, `${path} among ${siblings}`);
  }
});

test('the summary line: pieces, scope names cut to a count, and a key without the time', () => {
  const page = searchPage();
  page.run("volRoots[1] = '/home/ann'; allDrives = ['/', '/home/ann']");
  const reply = {total: 1204, bytes: 3435973837, elapsed_ms: 4.66, roots: ['/home/ann'], sorted: true};
  const summary = (r, system) => JSON.parse(page.run(`JSON.stringify(searchSummary(${JSON.stringify(r)}, ${system}))`));
  assert.equal(summary(reply, false).text, '1,204 matches (3.2 GB in files) in 4.7 ms · searched /home/ann · system hidden · not indexed: /');
  const folders = {...reply, total: 2, bytes: 0, sorted: false, roots: ['/home/ann/a-rather-long-folder-name', '/srv/another-long-folder', '/x']};
  assert.equal(summary(folders, true).text, '2 matches in 4.7 ms · searched 3 locations · not indexed: / · name order');
  assert.match(summary({...folders, total: 1}, true).text, /^1 match in /, 'one match, in the singular');
  assert.equal(summary(reply, false).key, summary({...reply, elapsed_ms: 99}, false).key, 'the time is not part of the key');
  assert.notEqual(summary(reply, false).key, summary(reply, true).key);
});

test('the content summary counts the skipped files; the content box names each reason a file could not be read for', () => {
  const page = searchPage();
  const summary = (reply) => page.run(`contentSummary(${JSON.stringify(reply)}, 'amber')`);
  const done = (reply) => page.run(`contentDoneText(${JSON.stringify(reply)})`);
  const reply = {total: 3, scanned: 1204, skipped: 0, skipped_cloud: 0, unread: [], elapsed_ms: 2345};
  assert.equal(summary(reply), '3 files containing "amber" · scanned 1,204 in 2.3 s');
  assert.equal(summary({...reply, total: 1, skipped: 2, skipped_cloud: 1}),
    '1 file containing "amber" · scanned 1,204 in 2.3 s · 2 skipped (>100 MB) · 1 online-only (content in the cloud, not on this PC)');
  assert.equal(done(reply), 'done — ✕ Clear to get the name matches back');
  const alike = 'ambiguous name — several files here have names that are not valid UTF-8 and read alike; rename them to tell them apart';
  assert.equal(done({...reply, unread: [{files: 2, reason: alike}, {files: 1, reason: 'access denied — try running as administrator'}]}),
    'done — ✕ Clear to get the name matches back · 2 files could not be read: ' + alike +
    ' · 1 file could not be read: access denied — try running as administrator');
});

test('newest answer wins: a later call or supersede makes earlier tickets stale', () => {
  const page = searchPage();
  assert.deepEqual(JSON.parse(page.run(`(() => {
    const calls = latestCall();
    const first = calls.start();
    const second = calls.start();
    const seen = [first(), second()];
    calls.supersede();
    return JSON.stringify([...seen, second()]);
  })()`)), [false, true, false]);
});
