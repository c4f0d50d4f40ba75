// The main page's shared helpers, run outside a browser.
import assert from 'node:assert/strict';
import {test} from 'node:test';

import {HELPERS, loadPage} from './page_context.mjs';

// A zone with a half-hour offset and no daylight saving time, so a wrong offset can't pass.
process.env.TZ = 'Asia/Kolkata';

test('human: 1024-based units, unit chosen before rounding, TB is the largest', () => {
  const page = loadPage(HELPERS);
  for (const [bytes, text] of [
    [0, '0 B'],
    [1023, '1023 B'],
    [1024, '1.0 KB'],
    [1536, '1.5 KB'],
    [1048575, '1024.0 KB'],
    [1048576, '1.0 MB'],
    [2 ** 40, '1.0 TB'],
    [2 ** 50, '1024.0 TB'],
  ]) {
    assert.equal(page.call('human', bytes), text, `human(${bytes})`);
  }
});

test('fmtEta: seconds below 90, minutes below 5400, then hours', () => {
  const page = loadPage(HELPERS);
  for (const [seconds, text] of [
    [0, '0 s'],
    [89, '89 s'],
    [90, '2 min'],
    [5399, '90 min'],
    [5400, '1.5 h'],
    [36000, '10.0 h'],
  ]) {
    assert.equal(page.call('fmtEta', seconds), text, `fmtEta(${seconds})`);
  }
});

test('fmt: en-GB grouping, at most three fraction digits', () => {
  const page = loadPage(HELPERS);
  for (const [n, text] of [[0, '0'], [999, '999'], [1234567, '1,234,567'], [1.23456, '1.235']]) {
    assert.equal(page.call('fmt', n), text, `fmt(${n})`);
  }
});

test('counted: the noun agrees with the count', () => {
  const page = loadPage(HELPERS);
  assert.equal(page.call('counted', 1, 'match', 'matches'), '1 match');
  assert.equal(page.call('counted', 0, 'match', 'matches'), '0 matches');
  assert.equal(page.call('counted', 1204, 'file'), '1,204 files');
  assert.equal(page.call('counted', 1, 'file'), '1 file');
});

test('fmtDate: empty for missing, 0 and negative times; local time otherwise', () => {
  const page = loadPage(HELPERS);
  for (const code of ['fmtDate(0)', 'fmtDate(-1)', 'fmtDate(-86400000)', 'fmtDate(undefined)', 'fmtDate(null)']) {
    assert.equal(page.run(code), '', code);
  }
  // 03:35 UTC is 09:05 in Kolkata (+05:30).
  assert.equal(page.call('fmtDate', Date.UTC(2025, 2, 7, 3, 35)), '2025-03-07 09:05');
  assert.equal(page.call('fmtDate', Date.UTC(2024, 11, 31, 18, 29, 59)), '2024-12-31 23:59');
  assert.equal(page.call('fmtDate', Date.UTC(2024, 11, 31, 18, 30)), '2025-01-01 00:00');
});

// "/" is the only separator, whatever the page was told or not told yet: "\" is a byte of a name.
test('path rules: names, parents and folders split at "/" only', () => {
  const page = loadPage(HELPERS);
  for (const [path, name, parent] of [
    ['/data/a\\b.txt', 'a\\b.txt', '/data'],
    ['/data/x\\', 'x\\', '/data'],
    ['/a', 'a', '/'],
    ['/', '', ''],
    ['/data/a/', 'a', '/data/a'],
  ]) {
    assert.equal(page.call('baseName', path), name, `baseName(${path})`);
    assert.equal(page.call('parentPath', path), parent, `parentPath(${path})`);
  }
  for (const [path, folder, how] of [
    ['/data/a/b', '/data/a', 'exact'],
    ['/data/a', '/data/a', 'exact'],
    ['/data/a\\b', '/data/a', null],
    ['/data/ab', '/data/a', null],
    ['/x', '/', 'exact'],
    ['/data/photos/x', '/data/Photos', 'folded'],
    ['/data/été/x', '/data/Été', 'folded'],
    ['/data/a\\b', '/data/A', null],
  ]) {
    assert.equal(page.call('withinHow', path, folder), how, `${path} in ${folder}`);
    assert.equal(page.call('isWithin', path, folder), how === 'exact', `${path} in ${folder}`);
  }
});

test('exactFirst: the first exact match, else the only one in lower case, never a guess', () => {
  const page = loadPage(HELPERS);
  const pick = (candidates, wanted) =>
    page.run(`exactFirst(${JSON.stringify(candidates)}, (c) => sameHow(c, ${JSON.stringify(wanted)}))`);
  assert.equal(pick(['/d/Qx', '/d/qx'], '/d/qx'), 1);
  assert.equal(pick(['/d/Qx', '/d/qx'], '/d/Qx'), 0);
  assert.equal(pick(['/d/Qx', '/d/qx'], '/d/QX'), -1, 'two fold alike: no choice');
  assert.equal(pick(['/d/Été', '/d/other'], '/d/été'), 0);
  assert.equal(pick(['/d/a'], '/d/b'), -1);
});

test('joinPath: one separator between folder and name, also below the root', () => {
  const page = loadPage(HELPERS);
  for (const [folder, name, path] of [
    ['/', 'etc', '/etc'],
    ['/home/me', 'notes.txt', '/home/me/notes.txt'],
    ['/home/me/', 'notes.txt', '/home/me/notes.txt'],
  ]) {
    assert.equal(page.call('joinPath', folder, name), path);
  }
});

test('serverOf: the host of a //host/share source, Bonjour and .local suffixes cut', () => {
  const page = loadPage(HELPERS);
  for (const [source, host] of [
    ['//user@nas._smb._tcp.local/share', 'nas'],
    ['//nas._smb._tcp.local./share', 'nas'],
    ['//NAS._SMB._TCP.LOCAL/share', 'NAS'],
    ['//studio.local/media', 'studio'],
    ['//studio.local./media', 'studio'],
    ['//files.example.com/team', 'files.example.com'],
    ['\\\\server\\share', 'server'],
    ['//fileserver', 'fileserver'],
    ['nas/share', ''],
    ['/dev/sda1', ''],
    ['', ''],
  ]) {
    assert.equal(page.call('serverOf', source), host, `serverOf(${source})`);
  }
  assert.equal(page.run('serverOf(null)'), '');
});

test('locLabel: startup disk, mounted volumes, not connected, folder', () => {
  const page = loadPage(HELPERS);
  page.run(`volsByRoot = Object.assign(Object.create(null), ${JSON.stringify({
    '/': {root: '/', remote: false, unc: null},
    '/media/me/USB': {root: '/media/me/USB', remote: false, unc: null},
    '/mnt/nas': {root: '/mnt/nas', remote: true, unc: '//me@nas._smb._tcp.local/media'},
    '/mnt/plain': {root: '/mnt/plain', remote: true, unc: 'fileserver:/export'},
    '/mnt/none': {root: '/mnt/none', remote: true, unc: null},
  })})`);
  for (const [root, label] of [
    ['/', 'startup disk'],
    ['/media/me/USB', 'local disk'],
    ['/mnt/nas', 'network share · nas'],
    ['/mnt/plain', 'network share'],
    ['/mnt/none', 'network share'],
    ['/media/me/Gone', 'not connected'],
    ['/run/media/me/Stick', 'not connected'],
    ['/mnt/backup', 'not connected'],
    ['//server/share', 'not connected'],
    ['/home/me/Projects', 'folder'],
    ['/Volumes/Backup', 'folder'],
    ['/mediathek/x', 'folder'],
  ]) {
    assert.equal(page.call('locLabel', root), label, `locLabel(${root})`);
  }
});

test('cloudRootOf: the provider folder below the last cloud place, else null', () => {
  const page = loadPage(HELPERS);
  const home = '/Users/me/Library';
  for (const [path, root] of [
    [`${home}/Mobile Documents/com~apple~CloudDocs/Notes/a.txt`, `${home}/Mobile Documents/com~apple~CloudDocs`],
    [`${home}/Mobile Documents/com~apple~CloudDocs`, `${home}/Mobile Documents/com~apple~CloudDocs`],
    [`${home}/CloudStorage/Dropbox/x/y.pdf`, `${home}/CloudStorage/Dropbox`],
    [`${home}/CloudStorage/Box/Library/Mobile Documents/iCloud~app/z`,
     `${home}/CloudStorage/Box/Library/Mobile Documents/iCloud~app`],
    [`${home}/Mobile Documents/A/Library/CloudStorage/B/c`, `${home}/Mobile Documents/A/Library/CloudStorage/B`],
    [`${home}/CloudStorage/`, null],
    ['/home/me/Documents/report.pdf', null],
    ['', null],
  ]) {
    assert.equal(page.call('cloudRootOf', path), root, `cloudRootOf(${path})`);
  }
  for (const code of ['cloudRootOf(null)', 'cloudRootOf(undefined)', 'cloudRootOf(42)']) {
    assert.equal(page.run(code), null, code);
  }
});

test('labelForRoot and labelForVol: the card title, else the root, else the id', () => {
  const page = loadPage(HELPERS);
  page.run(`cardsByRoot['/w'] = {title: {textContent: 'Work disk'}};
            cardsByRoot['/e'] = {title: {textContent: ''}};
            volRoots[3] = '/w'; volRoots[4] = '/e'; volRoots[5] = '/nocard';`);
  for (const [code, label] of [
    ["labelForRoot('/w')", 'Work disk'],
    ["labelForRoot('/e')", '/e'],
    ["labelForRoot('/nocard')", '/nocard'],
    ['labelForVol(3)', 'Work disk'],
    ['labelForVol(4)', '/e'],
    ['labelForVol(5)', '/nocard'],
    ['labelForVol(9)', '9'],
  ]) {
    assert.equal(page.run(code), label, code);
  }
});

// ---- the cloud-offline probe

const offlineSet = (page) => page.run('[...offlineCloudRoots].sort().join(",")');

test('refreshCloudOffline asks once per root within 8000 ms', async () => {
  const page = loadPage(HELPERS, () => ['/c/A']);
  assert.equal(await page.run("refreshCloudOffline(['/c/A', '/c/B'])"), true);
  assert.equal(offlineSet(page), '/c/A');
  page.clock.now += 8000;
  assert.equal(await page.run("refreshCloudOffline(['/c/A', '/c/B'])"), false);
  assert.equal(page.calls.length, 1);
  page.clock.now += 1;
  assert.equal(await page.run("refreshCloudOffline(['/c/A'])"), false, 'still offline: nothing changed');
  assert.equal(page.calls.length, 2);
  assert.deepEqual(page.calls.map((c) => c.args.roots), [['/c/A', '/c/B'], ['/c/A']]);
});

test('refreshCloudOffline: a root back online leaves the set and the call answers true', async () => {
  let offline = ['/c/A', '/c/B'];
  const page = loadPage(HELPERS, () => offline);
  await page.run("refreshCloudOffline(['/c/A', '/c/B'])");
  assert.equal(offlineSet(page), '/c/A,/c/B');
  offline = ['/c/B'];
  page.clock.now += 8001;
  assert.equal(await page.run("refreshCloudOffline(['/c/A'])"), true);
  assert.equal(offlineSet(page), '/c/B', 'a root that was not due keeps its state');
});

test('refreshCloudOffline: a failing probe answers false, keeps the set and is not repeated at once', async () => {
  let fail = false;
  const page = loadPage(HELPERS, () => {
    if (fail) throw 'probe failed';
    return ['/c/A'];
  });
  await page.run("refreshCloudOffline(['/c/A'])");
  fail = true;
  page.clock.now += 8001;
  assert.equal(await page.run("refreshCloudOffline(['/c/A'])"), false);
  assert.equal(offlineSet(page), '/c/A');
  page.clock.now += 100;
  assert.equal(await page.run("refreshCloudOffline(['/c/A'])"), false);
  assert.equal(page.calls.length, 2, 'the failed probe counts as a probe');
});

test('refreshCloudOffline asks only for distinct, non-empty roots and not at all when none is due', async () => {
  const page = loadPage(HELPERS, () => []);
  assert.equal(await page.run("refreshCloudOffline(['', '/c/A', '/c/A', null])"), false);
  assert.deepEqual(page.calls.map((c) => c.args.roots), [['/c/A']]);
  assert.equal(await page.run("refreshCloudOffline(['', null])"), false);
  assert.equal(await page.run('refreshCloudOffline([])'), false);
  assert.equal(page.calls.length, 1);
});

test('two probes running at once never ask for the same root', async () => {
  let answer;
  const answered = new Promise((resolve) => { answer = () => resolve([]); });
  const page = loadPage(HELPERS, () => answered);
  // Both probes have asked before the first answer comes.
  const probes = Promise.all([page.run("refreshCloudOffline(['/c/A'])"), page.run("refreshCloudOffline(['/c/A', '/c/B'])")]);
  answer();
  await probes;
  assert.deepEqual(page.calls.map((c) => c.args.roots), [['/c/A'], ['/c/B']]);
});
