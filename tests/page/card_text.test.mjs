// The texts the location cards and the footer show, run outside a browser.
import assert from 'node:assert/strict';
import {test} from 'node:test';

import {HELPERS, loadPage} from './page_context.mjs';

const loadCardText = () => loadPage([...HELPERS, 'card_text.js']);

test('statistics lines of a scanned, a restored and a live-updated index', () => {
  const page = loadCardText();
  const scanned = {files: 12345, dirs: 678, total_bytes: 1536, elapsed_ms: 250, method: 'walk', restored: false};
  assert.equal(page.call('countsText', scanned), '12,345 files · 678 folders, 1.5 KB');
  assert.equal(page.call('countsText', {...scanned, files: 1, dirs: 1}), '1 file · 1 folder, 1.5 KB', 'one of each, in the singular');
  // (12345 + 678) / 250 ms = 52,092 per second.
  assert.equal(page.call('timingText', scanned), '250 ms (52,092/s, walk)');
  assert.equal(page.call('timingText', {...scanned, elapsed_ms: 0}), '0 ms (13,023,000/s, walk)', 'a 0 ms scan counts as 1 ms');
  assert.equal(page.call('timingText', {...scanned, elapsed_ms: 1234, restored: true, method: 'cache'}),
               'restored from cache in 1,234 ms (cache)');
  assert.equal(page.call('liveUpdateText', 1500), '● live — 1,500 changes applied');
  assert.equal(page.call('liveUpdateText', 1), '● live — 1 change applied');
});

test('the live marker of a monitor that follows only some folders says how many and why', () => {
  const page = loadCardText();
  const limit = {unfollowed: 1204, unfollowed_reason: 'watch_limit'};
  for (const [stats, text] of [
    [{}, '● live'],
    [{unfollowed: 0}, '● live'],
    [limit, 'live, except 1,204 folders: the system\'s limit of watched folders is reached — raise fs.inotify.max_user_watches'],
    [{unfollowed: 1, unfollowed_reason: 'memory'}, 'live, except 1 folder: the system has no memory left to watch more folders'],
  ]) {
    assert.equal(page.call('liveText', stats), text, JSON.stringify(stats));
  }
  assert.equal(page.call('liveUpdateText', 3, limit),
               'live, except 1,204 folders: the system\'s limit of watched folders is reached — raise fs.inotify.max_user_watches (3 changes applied)');
  assert.equal(page.call('liveUpdateText', 3, {unfollowed: 0}), '● live — 3 changes applied', 'every folder followed again');
  assert.equal(page.call('liveUpdateText', 0, limit),
               'live, except 1,204 folders: the system\'s limit of watched folders is reached — raise fs.inotify.max_user_watches',
               'an update of the count alone');
});

test('progress line and bar of each kind of report', () => {
  const page = loadCardText();
  for (const [report, text, pct] of [
    [{phase: 0, entries: 4200, pct: 255, est: false, eta_s: null}, 'Scanning... 4,200 entries found', null],
    [{phase: 0, entries: 4200, pct: 2, est: true, eta_s: null}, 'Scanning... 4,200 entries found (~2%)', 2],
    [{phase: 0, entries: 4200, pct: 40, est: true, eta_s: 95}, 'Scanning... 4,200 entries found (~40% · about 2 min left)', 40],
    [{phase: 0, entries: 9, pct: 100, est: false, eta_s: 3}, 'Scanning... 9 entries found (100% · about 3 s left)', 100],
    [{phase: 0, entries: 9, pct: 101, est: false, eta_s: 3}, 'Scanning... 9 entries found', null],
    [{phase: 1, entries: 1000000, pct: 99, est: true, eta_s: null}, 'Building search index... 1,000,000 entries (~99%)', 99],
    [{phase: 1, entries: 10, pct: 255, est: false, eta_s: null}, 'Building search index... 10 entries', null],
  ]) {
    assert.deepEqual({...page.call('progressText', report)}, {text, pct}, JSON.stringify(report));
  }
});

test('covered-location errors name the covering root; other texts are plain errors', () => {
  const page = loadCardText();
  const covered = (root, path) =>
    `COVERED|${root}|${path} is already searchable inside the ${root} index. Rescan ${root} to refresh it.`;
  const message = (text) => text.slice(text.indexOf('|', 'COVERED|'.length) + 1);
  for (const [root, path] of [
    ['/home/me', '/home/me/Projects'],
    ['/', '/srv'],
    ['/data', '/data/a|b'],          // a "|" in the path is part of the message
    ['/data', '/data/line\nbreak'],  // so is a new line
  ]) {
    const text = covered(root, path);
    assert.deepEqual({...page.call('coveredError', text)}, {root, message: message(text)}, text);
  }
  for (const text of [
    covered('/data|x', '/data|x/sub'),  // a root with "|" can't be told apart: shown as it is
    'COVERED||/x is already searchable inside the  index. Rescan  to refresh it.',
    'cannot access /x (No such file or directory)',
    ' ' + covered('/a', '/a/b'),
  ]) {
    assert.equal(page.call('coveredError', text), null, text);
  }
});

test('a location under a mount point that cannot be reached is not mounted; elsewhere it is an error', () => {
  const page = loadCardText();
  const unmounted = {
    warning: 'Not mounted right now.',
    advice: 'Reconnect this share in the file manager, then Rescan. Anything already indexed stays searchable.',
  };
  for (const [text, root, expected] of [
    ['cannot access /media/me/USB (No such file or directory)', '/media/me/USB', unmounted],
    ['cannot access /run/media/me/USB (No such file or directory)', '/run/media/me/USB', unmounted],
    ['No such file or directory', '/mnt/nas', unmounted],
    ['cannot access /home/me/gone (No such file or directory)', '/home/me/gone', null],
    ['cannot access /Volumes/Backup (No such file or directory)', '/Volumes/Backup', null],
    ['walk of /mnt/nas found nothing (empty or access denied)', '/mnt/nas', null],
  ]) {
    const got = page.call('unmountedError', text, root);
    assert.deepEqual(got === null ? null : {...got}, expected, `${root}: ${text}`);
  }
});

test('an added text names its location without trailing separators; "/" stays, "//" names none', () => {
  const page = loadCardText();
  for (const [text, path] of [
    ['/', '/'],
    ['  /  ', '/'],
    ['//', ''],
    ['\\\\', '\\\\'],  // "\" is a byte of a name: a relative name, which the back end refuses
    ['', ''],
    ['   ', ''],
    ['/home/me/Projects//', '/home/me/Projects'],
    [' /home/me/a b/\\ ', '/home/me/a b/\\'],
    ['/srv/ends-with\\', '/srv/ends-with\\'],  // a folder whose name ends in "\" can be added
    ['relative', 'relative'],
  ]) {
    assert.equal(page.call('locationPath', text), path, JSON.stringify(text));
  }
});

test('footer summary of the indexed locations', () => {
  const page = loadCardText();
  assert.equal(page.call('locationSummary', []), 'Nothing scanned yet.');
  assert.equal(page.call('locationSummary', [1]), '1 location indexed — 1 files + folders in memory');
  assert.equal(page.call('locationSummary', [1234, 1000000]), '2 locations indexed — 1,001,234 files + folders in memory');
});
