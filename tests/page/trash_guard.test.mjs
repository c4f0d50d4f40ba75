// Which collected entries may go to the Trash, run outside a browser: a copy from the Duplicates
// view or the folder audit goes only while a copy of the same content stays outside the batch;
// the user's own picks always go.
import assert from 'node:assert/strict';
import {test} from 'node:test';

import {HELPERS, loadPage} from './page_context.mjs';

const page = loadPage([...HELPERS, 'trash_guard.js']);
page.run(`SEP = '/';`);

// Content hashes as verification found them.
const CONTENT = {
  '/a/x.jpg': {hash: 'h1'}, '/b/x.jpg': {hash: 'h1'}, '/c/x.jpg': {hash: 'h1'},
  '/a/y.jpg': {hash: 'h2'}, '/b/y.jpg': {hash: 'h3'},  // same name and size, other bytes
  '/a/bad.jpg': {error: 'disk read error — this copy is damaged'},
  '/a/went.jpg': {error: 'file not found — it may have moved since the scan'},
};
const dupes = (...copies) => ({kind: 'dupes', copies});
const audit = (folder, ...names) => ({kind: 'audit', folder, names});

// Each case: the batch as [path, is_dir, origin], and the paths held back.
const CASES = [
  ['one of two identical copies', [['/a/x.jpg', false, dupes('/a/x.jpg', '/b/x.jpg')]], []],
  ['both of two identical copies: the first stays',
    [['/a/x.jpg', false, dupes('/a/x.jpg', '/b/x.jpg')], ['/b/x.jpg', false, dupes('/a/x.jpg', '/b/x.jpg')]], ['/a/x.jpg']],
  ['every copy of three: one stays', ['/a/x.jpg', '/b/x.jpg', '/c/x.jpg'].map((p) => [p, false, dupes('/a/x.jpg', '/b/x.jpg', '/c/x.jpg')]),
    ['/a/x.jpg']],
  ['a copy whose twin lies in a folder of the batch',
    [['/a/x.jpg', false, dupes('/a/x.jpg', '/b/x.jpg')], ['/b', true, null]], ['/a/x.jpg']],
  ['same name and size, other bytes', [['/a/y.jpg', false, dupes('/a/y.jpg', '/b/y.jpg')]], ['/a/y.jpg']],
  ['never verified', [['/a/new.jpg', false, dupes('/a/new.jpg', '/b/new.jpg')]], ['/a/new.jpg']],
  ['unreadable', [['/a/bad.jpg', false, dupes('/a/bad.jpg', '/a/x.jpg')]], ['/a/bad.jpg']],
  ['already gone: nothing to lose', [['/a/went.jpg', false, dupes('/a/went.jpg', '/b/x.jpg')]], []],
  ['picked by hand', [['/a/y.jpg', false, null], ['/b/y.jpg', false, null]], []],
  ['audited files alone', [['/a/x.jpg', false, audit('/a', 'x.jpg')], ['/a/y.jpg', false, audit('/a', 'y.jpg')]], []],
  ['an audited file and a namesake outside its folder',
    [['/a/x.jpg', false, audit('/a', 'x.jpg')], ['/b/X.JPG', false, null]], ['/a/x.jpg']],
  ['two audited folders that may cover each other', [['/a', true, audit('/a', 'x.jpg')], ['/b', true, audit('/b', 'x.jpg')]], ['/a']],
  ['an audited folder and a folder inside it', [['/a', true, audit('/a', 'x.jpg')], ['/a/sub', true, null]], []],
];

test('heldBack: an entry stays unless a copy of its content stays outside the batch', () => {
  page.run(`globalThis.contentOf = (path) => (${JSON.stringify(CONTENT)})[path];`);
  for (const [name, batch, held] of CASES) {
    const entries = batch.map(([path, is_dir, origin]) => [path, {is_dir, origin}]);
    const answer = page.run(`[...heldBack(new Map(${JSON.stringify(entries)}), contentOf).keys()]`);
    assert.deepEqual([...answer], held, name);
  }
});

test('heldBack gives the reason in words', () => {
  const reasons = page.run(`[...heldBack(new Map(${JSON.stringify([
    ['/a/y.jpg', {is_dir: false, origin: dupes('/a/y.jpg', '/b/y.jpg')}],
    ['/a/bad.jpg', {is_dir: false, origin: dupes('/a/bad.jpg', '/a/x.jpg')}],
    ['/c', {is_dir: true, origin: audit('/c', 'x.jpg')}],
    ['/d', {is_dir: true, origin: null}],
  ])}), contentOf).values()]`);
  assert.deepEqual([...reasons], [
    'no identical copy would stay outside the Trash',
    'could not be read, so no identical copy is confirmed',
    'its copy elsewhere may go in this batch too',
  ]);
});
