// The keeper rule of the Duplicates view, run outside a browser: the effective order over the
// indexed locations, the location rank of a copy, the copy each group keeps, and the copies the
// rule checks (only identical ones).
import assert from 'node:assert/strict';
import {test} from 'node:test';

import {HELPERS, loadPage} from './page_context.mjs';

// A page with these locations indexed (volume id -> root) and these rules stored.
function pageWith(roots, priority = [], tiebreak = 'newest') {
  const page = loadPage([...HELPERS, 'keeper_rule.js']);
  page.run(`SEP = '/';`);
  for (const [vol, root] of Object.entries(roots)) page.run(`volRoots[${vol}] = ${JSON.stringify(root)};`);
  page.run(`keeperRules.priority = ${JSON.stringify(priority)}; keeperRules.tiebreak = ${JSON.stringify(tiebreak)};`);
  return page;
}

const copies = (...files) => files.map(([path, mtime_ms]) => ({file: {path, mtime_ms}}));
const keptPath = (page, files, tiebreak) =>
  page.run(`pickKeeper(${JSON.stringify(copies(...files))}, keeperOrder(), ${JSON.stringify(tiebreak)}).file.path`);

test('keeperOrder: stored roots that are indexed first, as the indexed roots they stand for, then the others by volume id', () => {
  const page = pageWith({1: '/data', 2: '/home/ann', 3: '/media/Backup'}, ['/MEDIA/backup', '/gone', '/data']);
  assert.deepEqual([...page.call('keeperOrder')], ['/media/Backup', '/data', '/home/ann']);
  assert.deepEqual([...pageWith({2: '/b', 1: '/a'}).call('keeperOrder')], ['/a', '/b']);
  // Case siblings: a stored root stands for its own spelling, and one of a third case for neither.
  const siblings = {1: '/d/photos', 2: '/d/Photos'};
  assert.deepEqual([...pageWith(siblings, ['/d/Photos']).call('keeperOrder')], ['/d/Photos', '/d/photos']);
  assert.deepEqual([...pageWith(siblings, ['/d/PHOTOS']).call('keeperOrder')], ['/d/photos', '/d/Photos']);
});

test('keeperOrder: a root stored in another case ranks the copies of the root it stands for before a broader root', () => {
  const page = pageWith({1: '/d/Photos', 2: '/'}, ['/d/photos', '/']);
  assert.equal(page.run(`locRank('/d/Photos/x', keeperOrder())`), 0);
  assert.equal(page.run(`locRank('/srv/x', keeperOrder())`), 1);
  assert.equal(keptPath(page, [['/srv/x', 9], ['/d/Photos/x', 1]], 'newest'), '/d/Photos/x');
});

test('locRank: the first root in the user\'s order that holds the path; the separator must follow the root', () => {
  const page = pageWith({});
  for (const [order, path, rank] of [
    [['/', '/home/ann'], '/home/ann/x.jpg', 0],                 // "/" comes first: a deeper root later does not count
    [['/media/data', '/home/ann', '/'], '/home/ann/x.jpg', 1],
    [['/media/data', '/home/ann', '/'], '/HOME/Ann/x.jpg', 2],  // "/" holds it byte for byte: another case is another folder
    [['/media/data', '/home/ann'], '/HOME/Ann/x.jpg', 1],       // in lower case where no root holds it exactly
    [['/data/photos', '/data/Photos'], '/data/Photos/x.jpg', 1], // case siblings: its own root
    [['/data/\u00e9t\u00e9', '/data/\u00c9t\u00e9'], '/data/\u00c9t\u00e9/x.jpg', 1],
    [['/media/data', '/home/ann'], '/home/ann\\x.jpg', 2],       // "\" is a byte of a name
    [['/media/data', '/home/ann', '/'], '/srv/x.jpg', 2],
    [['/media/data', '/home/ann'], '/media/data2/x.jpg', 2],    // /media/data does not hold /media/data2
    [['/media/data', '/home/ann'], '/media/data/x.jpg', 0],
  ]) {
    assert.equal(page.run(`locRank(${JSON.stringify(path)}, ${JSON.stringify(order)})`), rank, `${path} in ${order}`);
  }
  assert.equal(page.run(`locRank('/srv/x', ['/home'])`), 1, 'no match ranks after the whole order');
});

test('pickKeeper: the highest location wins, then the tie rule; a full tie keeps the earlier copy', () => {
  const roots = {1: '/backup', 2: '/home/ann'};
  const cases = [
    // [priority, tiebreak, copies, kept]
    [['/home/ann', '/backup'], 'newest', [['/backup/a', 9], ['/home/ann/a', 1]], '/home/ann/a'],
    [['/backup', '/home/ann'], 'newest', [['/backup/a', 1], ['/home/ann/a', 9]], '/backup/a'],
    [['/backup'], 'newest', [['/backup/x/a', 5], ['/backup/y/a', 9], ['/backup/z/a', 9]], '/backup/y/a'],
    [['/backup'], 'oldest', [['/backup/x/a', 5], ['/backup/y/a', 3], ['/backup/z/a', 3]], '/backup/y/a'],
    [['/backup'], 'shortest', [['/backup/long/a', 1], ['/backup/b/a', 1], ['/backup/c/a', 1]], '/backup/b/a'],
    [['/', '/home/ann'], 'newest', [['/srv/a', 0], ['/home/ann/a', 1]], '/home/ann/a'],  // "/" first: the tie rule decides
    [['/home/ann', '/'], 'newest', [['/srv/a', 9], ['/home/ann/a', 1]], '/home/ann/a'],
  ];
  for (const [priority, tiebreak, files, kept] of cases) {
    const page = pageWith({...roots, 3: '/'}, priority, tiebreak);
    assert.equal(keptPath(page, files, tiebreak), kept, JSON.stringify({priority, tiebreak}));
  }
});

// Rows as the Duplicates view keeps them: [path, mtime, hash ('' unverified or unreadable), managed].
const rows = (...list) => list.map(([path, mtime_ms, hash, managed]) => ({file: {path, mtime_ms}, hash, managed: !!managed}));

test('ruleChecks: only identical copies beyond the one kept are checked, whatever the tie rule', () => {
  const page = pageWith({1: '/a', 2: '/b'}, ['/a', '/b']);
  const checked = (list, tiebreak) =>
    [...page.run(`[...ruleChecks(${JSON.stringify(rows(...list))}, keeperOrder(), ${JSON.stringify(tiebreak)})].map((r) => r.file.path)`)];
  // The different file has the shortest path and is the newest: it is never the keeper of the set
  // it does not belong to, and never checked.
  const sameNameOtherBytes = [['/b/x/IMG.JPG', 1, 'h1'], ['/b/y/IMG.JPG', 2, 'h1'], ['/a/IMG.JPG', 9, 'h2']];
  for (const [tiebreak, list, expected] of [
    ['newest', sameNameOtherBytes, ['/b/x/IMG.JPG']],
    ['oldest', sameNameOtherBytes, ['/b/y/IMG.JPG']],
    ['shortest', sameNameOtherBytes, ['/b/y/IMG.JPG']],
    ['newest', [['/b/one', 1, ''], ['/b/two', 2, '']], []],                        // unverified
    ['newest', [['/b/one', 1, 'h1'], ['/a/two', 2, '']], []],                      // the other one unreadable
    ['newest', [['/b/one', 1, 'h1'], ['/b/two', 2, 'h1'], ['/a/three', 0, 'h1']], ['/b/one', '/b/two']],  // the top location keeps
    ['newest', [['/a/app', 5, 'h1', true], ['/b/one', 1, 'h1'], ['/b/two', 2, 'h1']], ['/b/one']],  // a store's copy is never kept
    ['newest', [['/a/app', 5, 'h1', true], ['/b/one', 1, 'h1']], []],
  ]) {
    assert.deepEqual(checked(list, tiebreak), expected, `${tiebreak}: ${JSON.stringify(list)}`);
  }
});

test('ruleTip names the order and the tie rule', () => {
  const page = pageWith({1: '/a', 2: '/b'}, ['/b'], 'oldest');
  assert.equal(page.run('ruleTip(keeperOrder())'),
               'The rule: in every verified group, of each set of identical copies keep the one in /b (then /a); ' +
               'same location → keep oldest; check the other identical copies. ' +
               'Unique, damaged and unverified copies are never checked. Change via "keeper rules".');
});
