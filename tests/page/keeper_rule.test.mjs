// The keeper rule of the Duplicates view, run outside a browser: the effective order over the
// indexed locations, the location rank of a copy, and the copy each group keeps.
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

test('keeperOrder: stored roots that are indexed first, in stored spelling, then the others by volume id', () => {
  const page = pageWith({1: '/data', 2: '/home/ann', 3: '/media/Backup'}, ['/MEDIA/backup', '/gone', '/data']);
  assert.deepEqual([...page.call('keeperOrder')], ['/MEDIA/backup', '/data', '/home/ann']);
  assert.deepEqual([...pageWith({2: '/b', 1: '/a'}).call('keeperOrder')], ['/a', '/b']);
});

test('locRank: the deepest priority root that holds the path; the separator must follow the root', () => {
  const order = ['/', '/home/ann', '/media/data'];
  const page = pageWith({});
  for (const [path, rank] of [
    ['/home/ann/x.jpg', 1],         // inside "/" and inside /home/ann: the deeper one counts
    ['/HOME/Ann/x.jpg', 1],         // ignoring case
    ['/srv/x.jpg', 0],
    ['/media/data2/x.jpg', 0],      // /media/data does not hold /media/data2
    ['/media/data/x.jpg', 2],
  ]) {
    assert.equal(page.run(`locRank(${JSON.stringify(path)}, ${JSON.stringify(order)})`), rank, path);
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
    [['/', '/home/ann'], 'newest', [['/home/ann/a', 1], ['/srv/a', 0]], '/srv/a'],  // "/" first still ranks /srv first
  ];
  for (const [priority, tiebreak, files, kept] of cases) {
    const page = pageWith({...roots, 3: '/'}, priority, tiebreak);
    assert.equal(keptPath(page, files, tiebreak), kept, JSON.stringify({priority, tiebreak}));
  }
});

test('ruleTip names the order and the tie rule', () => {
  const page = pageWith({1: '/a', 2: '/b'}, ['/b'], 'oldest');
  assert.equal(page.run('ruleTip(keeperOrder())'),
               'The rule: keep the copy in /b (then /a); same location → keep oldest. ' +
               'Damaged/unverified copies are never kept and never auto-selected. Change via "keeper rules".');
});
