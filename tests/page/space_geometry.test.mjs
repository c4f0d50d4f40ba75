// The Disk Space view's geometry and scales, run outside a browser: the age scale, the sunburst
// layout and the display list of a listing.
import assert from 'node:assert/strict';
import {test} from 'node:test';

import {HELPERS, loadPage} from './page_context.mjs';

const FRAGMENTS = [...HELPERS, 'age_scale.js', 'treemap_layout.js', 'sunburst_layout.js', 'space_display.js'];
const DAY = 86_400_000;

test('daysAt and ageLabel follow one logarithmic curve from now to two years', () => {
  const page = loadPage(FRAGMENTS);
  for (const [position, days, label] of [
    [0, 0, 'now'], [61, 0, 'now'], [62, 1, '1d'], [500, 26, '26d'], [700, 100, '3mo'],
    [900, 377, '1.0y'], [999, 725, '2.0y'], [1000, 730, '2y'],
  ]) {
    assert.equal(page.call('daysAt', position), days, `daysAt(${position})`);
    assert.equal(page.call('ageLabel', days), label, `ageLabel(${days})`);
  }
});

test('ageColor: warm for recent, cool for old, grey for unknown, darker per ring', () => {
  const page = loadPage(FRAGMENTS);
  const now = page.clock.now = 2_000_000_000_000;
  for (const [code, colour] of [
    [`ageColor(${now - 30 * DAY})`, 'hsl(123,49%,42%)'],
    [`ageColor(${now - 7 * DAY})`, 'hsl(85,52%,42%)'],
    [`ageColor(${now - 365 * DAY})`, 'hsl(191,42%,42%)'],
    [`ageColor(${now - 730 * DAY})`, 'hsl(210,40%,42%)'],
    [`ageColor(${now - 5000 * DAY})`, 'hsl(210,40%,42%)'],
    [`ageColor(${now})`, 'hsl(39,57%,42%)'],
    [`ageColor(${now + DAY})`, 'hsl(39,57%,42%)'],
    ['ageColor(0)', 'hsl(220,6%,26%)'],
    ['ageColor(undefined)', 'hsl(220,6%,26%)'],
    ['ageColor(0, 10)', 'hsl(220,6%,16%)'],
    [`ageColor(${now - 730 * DAY}, 5)`, 'hsl(210,40%,37%)'],
  ]) {
    assert.equal(page.run(code), colour, code);
  }
});

test('sunburst geometry: side list width, radii and rings', () => {
  const page = loadPage(FRAGMENTS);
  for (const [W, H, side, expected] of [
    [1000, 500, true, {listW: 360, regionW: 640}],
    [700, 500, true, {listW: 280, regionW: 420}],
    [400, 500, true, {listW: 210, regionW: 190}],
    [900, 500, false, {listW: 0, regionW: 900, cx: 450, cy: 250, R: 240, hole: 67.2, ringW: 57.6}],
    [220, 300, false, {R: 100, hole: 40, ringW: 20}],
  ]) {
    const geom = page.run(`sunburstGeometry(${W}, ${H}, ${side})`);
    for (const [key, value] of Object.entries(expected)) {
      assert.ok(Math.abs(geom[key] - value) < 1e-9, `${W}×${H} side=${side}: ${key} ${geom[key]} != ${value}`);
    }
  }
});

test('sunburst layout: hues, thin wedges leave gaps, pseudo wedges follow clockwise', () => {
  const page = loadPage(FRAGMENTS);
  page.run("SEP = '/'");
  // Ten top-level folders, the first with a child far too thin to draw and one with a grandchild.
  const children = Array.from({length: 10}, (_, i) => ({
    frn: 100 + i, name: `d${i}`, is_dir: true, size: 1000 - i, mtime_ms: 0, truncated: 0, children: [],
  }));
  children[0].children = [
    {frn: 200, name: 'big', is_dir: true, size: 999, mtime_ms: 0, truncated: 0,
      children: [{frn: 300, name: 'deep', is_dir: false, size: 999, mtime_ms: 0, truncated: 0, children: []}]},
    {frn: 201, name: 'speck', is_dir: false, size: 1, mtime_ms: 0, truncated: 0, children: []},
  ];
  const tree = {frn: 5, name: '/data', is_dir: true, size: 9955, children};
  const pseudo = [
    {name: 'Free space (10%)', size: 1000, free: true, frac: 0.1},
    {name: 'System & hidden space', size: 500, overhead: true, hint: 'h'},
  ];
  const arcs = page.run(`layoutSunburst(900, 500, ${JSON.stringify(tree)}, ${JSON.stringify(pseudo)}, false)`);
  const byKey = Object.fromEntries(arcs.map((arc) => [arc.key, arc]));
  assert.deepEqual([byKey.f100.hue, byKey.f100.sat], [210, 50]);
  assert.deepEqual([byKey.f107.hue, byKey.f107.sat], [50, 50]);
  assert.deepEqual([byKey.f108.hue, byKey.f108.sat, byKey.f109.hue], [215, 16, 215]);
  assert.deepEqual([byKey.f200.hue, byKey.f300.hue, byKey.f300.depth], [210, 210, 2]);
  assert.equal(byKey.f300.path, '/data/d0/big/deep');
  assert.equal(byKey.f201, undefined, 'a wedge thinner than 0.002 rad is dropped');
  const start = -Math.PI / 2;
  const base = 9955 + 1500;
  assert.ok(Math.abs(byKey.f100.a0 - start) < 1e-12);
  const treeEnd = start + (2 * Math.PI * 9955) / base;
  assert.ok(Math.abs(byKey.free.a0 - treeEnd) < 1e-9, 'free space follows the folder');
  assert.ok(Math.abs(byKey.ovh.a0 - byKey.free.a1) < 1e-12, 'hidden space follows free space');
  assert.ok(Math.abs(byKey.ovh.a1 - (start + 2 * Math.PI)) < 1e-9);
  assert.equal(byKey.free.r0, 67.2);
  assert.ok(byKey.free.pseudo && byKey.free.depth === 0);
});

// The bytes summed beyond a node's largest entries and the slivers too thin to draw stay a gap at
// the end of the tree's span: free and hidden space start after the whole span, not where the
// drawn children end, so each keeps its own share of the circle.
test('sunburst layout: pseudo wedges start after the tree\'s whole span, past what it leaves undrawn', () => {
  const page = loadPage(FRAGMENTS);
  page.run("SEP = '/'");
  const children = [
    {frn: 100, name: 'a', is_dir: true, size: 4000, mtime_ms: 0, truncated: 0, children: []},
    {frn: 101, name: 'b', is_dir: false, size: 2000, mtime_ms: 0, truncated: 0, children: []},
  ];
  const tree = {frn: 5, name: '/data', is_dir: true, size: 10000, truncated: 4000, children};
  const pseudo = [
    {name: 'Free space (50%)', size: 10000, free: true, frac: 0.5},
    {name: 'System & hidden space', size: 2000, overhead: true, hint: 'h'},
  ];
  const arcs = page.run(`layoutSunburst(900, 500, ${JSON.stringify(tree)}, ${JSON.stringify(pseudo)}, false)`);
  const byKey = Object.fromEntries(arcs.map((arc) => [arc.key, arc]));
  const start = -Math.PI / 2;
  const share = (bytes) => (2 * Math.PI * bytes) / 22000;
  assert.ok(Math.abs(byKey.f101.a1 - (start + share(6000))) < 1e-9, 'the drawn children end at 6000 bytes');
  assert.ok(Math.abs(byKey.free.a0 - (start + share(10000))) < 1e-9, `free space starts after the tree: ${byKey.free.a0}`);
  assert.ok(Math.abs(byKey.free.a1 - byKey.free.a0 - share(10000)) < 1e-9);
  assert.ok(Math.abs(byKey.ovh.a1 - (start + 2 * Math.PI)) < 1e-9, 'hidden space ends the circle');
});

test('sunburst hover path: ancestors and descendants stay lit, siblings dim', () => {
  const page = loadPage(FRAGMENTS);
  const arc = (a0, a1, depth) => ({a0, a1, depth});
  const hovered = arc(1, 2, 1);
  for (const [other, lit] of [
    [arc(0, 3, 0), true],       // parent under the middle angle
    [arc(1, 1.5, 2), true],     // a descendant off the middle angle
    [arc(1.5, 2, 2), true],
    [arc(2, 3, 1), false],      // sibling
    [arc(0.5, 1.2, 2), false],  // deeper but outside the span
  ]) {
    assert.equal(page.run(`onHoverPath(${JSON.stringify(other)}, ${JSON.stringify(hovered)})`), lit, JSON.stringify(other));
  }
  assert.equal(page.run('onHoverPath({a0: 5, a1: 6, depth: 0}, null)'), true);
});

test('display list of a folder location: its own total is the whole, the free space where it lives in the summary', () => {
  const page = loadPage(FRAGMENTS);
  const listing = {items: [{name: 'a', size: 3072}], total: 3072, capacity: null, free: null, fs_free: 5 * 2 ** 30, truncated: false};
  const {display, base, meta} = page.run(`buildDisplay(${JSON.stringify(listing)}, null)`);
  assert.deepEqual([base, display.length, [...meta]], [3072, 1, ['3.0 KB · 5.0 GB free on the file system']]);
  const truncated = page.run(`buildDisplay(${JSON.stringify({...listing, truncated: true})}, null)`);
  assert.deepEqual([...truncated.meta], ['3.0 KB · 5.0 GB free on the file system — largest 400 shown']);
});

test('display list: free space colour bands, hidden space above 0.5 % of the capacity', () => {
  const page = loadPage(FRAGMENTS);
  const GiB = 2 ** 30;
  const capacity = 1000 * GiB;
  for (const [freeShare, colour] of [[0.05, 'var(--bad)'], [0.10, 'var(--warn)'], [0.249, 'var(--warn)'], [0.25, 'var(--good)']]) {
    const free = capacity * freeShare;
    const listing = {items: [], total: capacity - free, capacity, free, truncated: false};
    const {display, base, meta} = page.run(`buildDisplay(${JSON.stringify(listing)}, null)`);
    assert.equal(base, capacity);
    assert.equal(display.length, 1, 'no hidden space when everything is accounted for');
    assert.equal(display[0].name, `Free space (${Math.round(freeShare * 100)}%)`);
    assert.equal(meta[1].colour, colour, `free share ${freeShare}`);
  }
  const at = (overhead) => {
    const listing = {items: [], total: capacity / 2 - overhead, capacity, free: capacity / 2, truncated: true};
    return page.run(`buildDisplay(${JSON.stringify(listing)}, null)`);
  };
  assert.equal(at(capacity * 0.005).display.length, 1, 'exactly 0.5 % is no hidden space');
  const withHidden = at(capacity * 0.006);
  assert.equal(withHidden.display[1].name, 'System & hidden space');
  assert.match(withHidden.meta[2], / — largest 400 shown$/);
  const below = page.run(`buildDisplay(${JSON.stringify({items: [{name: 'a', size: 3}], total: 3, capacity: null, free: null, truncated: false})}, null)`);
  assert.deepEqual([below.base, below.display.length, [...below.meta]], [3, 1, ['3 B']]);
});
