// Location cards: adding, scanning with live progress, statistics, forgetting, and the page's
// record of indexed locations (volCounts, volRoots, statsEls, cardsByRoot) with what follows it
// directly: the footer summary and the "Search in:" chips.
//
// The record changes only in applyStats, dropVolUi and "index-update", and each change ends in
// updateFooter(). Progress reports are routed by root to the card whose `scanning` flag is set,
// so several scans can report at once; reports for a root without a scanning card are dropped.

import {invoke, listen} from './bridge.js';
import {
  allDrives, cardsByRoot, nextNavSeq, nextRenderSeq, scopeOff, setCurrentListing, setNavStack, setSpaceVol,
  setTiles, setVolumes, spaceVol, statsEls, volCounts, volRoots, volsByRoot,
} from './state.js';
import {human} from './size_text.js';
import {locLabel} from './helpers.js';
import {
  cacheErrorText, countsText, coveredError, followsSome, liveText, liveUpdateText, locationPath, locationSummary,
  progressText, timingText, unmountedError,
} from './card_text.js';
import {$, coloured, el, fill, setShown} from './dom.js';
import {MAP_CANVAS} from './map_canvas.js';
import {CRUMBS, SPACE_META, openVol, renderSpaceVolSel, setSpaceBusy, switchLocation} from './space_nav.js';
import {SPACE_LIST} from './space_list.js';
import {endTopMode} from './top_files.js';
import {RECLAIM_META} from './reclaim.js';
import {UP_BTN} from './space_controls.js';
import {SPACE_TAB} from './tabs.js';
import {scopeChips} from './scope_chips.js';
import {QUERY, armSilentRefresh, runSearch} from './search_runner.js';
import {renderDupeChips} from './dupes.js';

const VOLUMES = $('volumes');
export const FOOT_LEFT = $('footLeft');
const SCOPE_ROW = $('scopeRow');
const REMOVE_TIP = 'Remove from index (deletes its cache too)';
const SPACE_EMPTY_TEXT = 'Scan a drive or share, then explore its space here.';

let queryFocusedOnce = false;

// ---- cards

// The card of `root`, made when missing. An existing card keeps its title and only takes a
// given subtitle as its kind label. Cards go before the add card, or last while it is missing.
export function makeCard(root, title, subtitle) {
  const existing = cardsByRoot[root];
  if (existing) {
    if (subtitle) existing.kind.textContent = subtitle;
    return existing;
  }
  const card = {
    card: el('div', 'card'),
    title: el('span', 'title', title || root),
    kind: el('span', 'kind', subtitle || ''),
    cap: el('span', 'cap'),
    stats: el('div', 'stats', 'Not scanned.'),
    cacheNote: el('div', 'cacheNote'),  // why the index could not be cached, when it could not
    scanBtn: el('button', 'scanBtn', 'Scan'),
    exploreBtn: el('button', 'exploreBtn', 'Explore'),
    closeBtn: el('button', 'closeBtn', '✕'),
    scanning: false,
    scanAction: null,  // what the scan button does; set once the card knows what it scans
    progress: null,    // the progress line and bar while they are shown
  };
  card.card.dataset.root = root;
  card.closeBtn.title = REMOVE_TIP;
  setShown(card.closeBtn, false);
  setShown(card.exploreBtn, false);
  setShown(card.cacheNote, false);
  const head = el('div', 'head');
  head.append(card.title, card.kind, card.cap);
  const buttons = el('div', 'btns');
  buttons.append(card.scanBtn, card.exploreBtn);
  card.card.append(card.closeBtn, head, card.stats, card.cacheNote, buttons);
  card.scanBtn.addEventListener('click', () => {
    if (card.scanAction) card.scanAction();
  });
  setCapChip(card, volsByRoot[root]);
  VOLUMES.insertBefore(card.card, $('addCard'));
  cardsByRoot[root] = card;
  return card;
}

function setCapChip(card, volume) {
  const chip = card.cap;
  chip.className = 'cap';
  chip.textContent = '';
  chip.title = '';
  if (!volume || !volume.capacity) return;
  const {capacity, free} = volume;
  const used = Math.round(100 * (capacity - free) / capacity);
  chip.textContent = human(capacity) + ' disk · ' + used + '% full';
  const freeShare = free / capacity;
  if (freeShare < 0.10) chip.classList.add('bad');
  else if (freeShare < 0.25) chip.classList.add('warn');
  chip.title = human(free) + ' free of ' + human(capacity);
}

// The card's word on its cache: the reason its last save failed, or nothing (null) once one
// succeeded. Outside the statistics, which live updates rewrite.
function showCacheError(card, error) {
  card.cacheNote.textContent = error == null ? '' : cacheErrorText(error);
  setShown(card.cacheNote, error != null);
}

function resetCard(card) {
  fill(card.stats, 'Not scanned.');
  showCacheError(card, null);
  card.scanBtn.textContent = 'Scan';
  setShown(card.exploreBtn, false);
  setShown(card.closeBtn, false);
}

// A removed card leaves an empty place of its size while the pointer is over the cards, so the
// card behind it does not slide under the pointer (a second click on "✕" would forget it too);
// the cards close up once the pointer leaves them.
function removeCard(root) {
  const {card} = cardsByRoot[root];
  const gap = el('div', 'card cardGap');
  gap.style.height = card.offsetHeight + 'px';
  if (VOLUMES.matches(':hover')) card.replaceWith(gap);
  else card.remove();
  delete cardsByRoot[root];
}

// The pointer is elsewhere once it is over anything outside the cards (a `mouseleave` of the
// cards may never come when the element under the pointer was the one removed).
document.addEventListener('mouseover', (event) => {
  if (VOLUMES.contains(event.target)) return;
  for (const gap of VOLUMES.querySelectorAll('.cardGap')) gap.remove();
});

// The volume id of the indexed location at `root`, or null.
function volOfRoot(root) {
  for (const vol in volRoots) if (volRoots[vol] === root) return Number(vol);
  return null;
}

export async function refreshVols() {
  const volumes = await invoke('list_volumes');
  setVolumes(volumes);
  for (const root in cardsByRoot) {
    cardsByRoot[root].kind.textContent = locLabel(root);
    setCapChip(cardsByRoot[root], volsByRoot[root]);
  }
  return volumes;
}

// ---- statistics

function countsLine(stats) {
  return coloured('good', countsText(stats));
}

// The live marker's text, in the colour of how much the monitor follows.
function liveMarker(stats, text) {
  return coloured(followsSome(stats) ? 'warn' : 'good', text);
}

// The query box holds something to search for, so a change of the indexes runs the search again.
export function queryTyped() {
  return QUERY.value.trim() !== '';
}

function enableQuery() {
  QUERY.disabled = false;
  QUERY.placeholder = 'Type to search...';
  if (!queryFocusedOnce) {
    queryFocusedOnce = true;
    QUERY.focus();
  }
}

// Shows a scan reply, a row of list_indexed or a restored index on its card and enters the
// location in the page's record.
export function applyStats(stats) {
  const {vol, root} = stats;
  const card = makeCard(root, root, locLabel(root));
  const live = stats.live ? [' ', liveMarker(stats, liveText(stats))] : [];
  fill(card.stats, countsLine(stats), '\n' + timingText(stats), ...live);
  // A scan answers before its cache is written: its word comes with "cache-save", maybe first.
  if (stats.cache_error != null) showCacheError(card, stats.cache_error);
  card.scanBtn.textContent = 'Rescan';
  volCounts[vol] = stats.files + stats.dirs;
  volRoots[vol] = root;
  statsEls[vol] = card.stats;
  setShown(card.exploreBtn, true);
  card.exploreBtn.onclick = () => {
    switchLocation(vol, root);
    SPACE_TAB.click();  // the tab's reveal lists the new location's root
  };
  setShown(card.closeBtn, true);
  card.closeBtn.title = REMOVE_TIP;
  card.closeBtn.onclick = () => forgetVol(vol, root);
  if (!card.scanAction) card.scanAction = () => scanPath(root, card);
  enableQuery();
  updateFooter();
  if (queryTyped()) runSearch();
  if (spaceVol === null) openVol(vol, root);
}

// ---- scanning

export function scanPath(path, card, startText = 'Starting scan...') {
  card.scanBtn.disabled = true;
  card.scanning = true;
  fill(card.stats, startText);
  refreshVols().catch(() => {});
  return invoke('scan_path', {path}).then(
      (stats) => {
        card.scanning = false;
        // The back end indexes a folder under its real path; a card made for another spelling
        // of it (a link, "..") gives way to the card of that path.
        if (stats.root !== path && cardsByRoot[path] === card && !allDrives.includes(path)) removeCard(path);
        applyStats(stats);
      },
      (error) => {
        card.scanning = false;
        showScanError(card, error, path);
      }).finally(() => {
        card.scanning = false;
        card.scanBtn.disabled = false;
        card.scanBtn.textContent = 'Rescan';
      });
}

function showProgress(card, report) {
  const {text, pct} = progressText(report);
  // The bar stays the same element from report to report, so its width glides and the sliding
  // animation doesn't restart every 300 ms.
  let bar = card.progress;
  if (!bar || bar.track.parentNode !== card.stats) {
    bar = card.progress = {line: document.createTextNode(''), track: el('div', 'progress'), fill: el('div', 'fill')};
    bar.track.append(bar.fill);
    fill(card.stats, bar.line, bar.track);
  }
  bar.line.data = text;
  bar.track.classList.toggle('sliding', pct === null);
  bar.fill.style.width = pct === null ? '' : pct + '%';
}

function showScanError(card, error, root) {
  const text = String(error);
  // A card with an index behind it (a failed rescan) keeps forgetting that index on ✕; only a
  // card without one is dismissed from the page.
  setShown(card.closeBtn, true);
  if (volOfRoot(root) === null) {
    card.closeBtn.title = 'Dismiss';
    card.closeBtn.onclick = () => dropVolUi(undefined, root);
  }
  const unmounted = unmountedError(text, root);
  if (unmounted) {
    fill(card.stats, coloured('warn', unmounted.warning), '\n' + unmounted.advice);
    return;
  }
  const covered = coveredError(text);
  if (covered) {
    const rescan = el('button', null, 'Rescan ' + covered.root);
    rescan.addEventListener('click', () => rescanCovering(card, root, covered.root));
    fill(card.stats, coloured('bad', covered.message), el('br'), rescan);
    return;
  }
  fill(card.stats, coloured('bad', text));
}

// The attempted location lies inside an indexed one: drop its card (a mounted volume's card
// stays) and rescan the covering location on its own card.
function rescanCovering(card, root, coveringRoot) {
  if (cardsByRoot[root] === card && !allDrives.includes(root)) removeCard(root);
  const cover = makeCard(coveringRoot, coveringRoot, locLabel(coveringRoot));
  if (!cover.scanAction) cover.scanAction = () => scanPath(coveringRoot, cover);
  scanPath(coveringRoot, cover);
}

// ---- forgetting

// The Disk Space view without a location. Newer navigation and render numbers drop a listing
// or tree still on its way for the location that went.
export function clearSpaceView() {
  nextNavSeq();
  nextRenderSeq();
  setSpaceVol(null);
  setNavStack([]);
  setCurrentListing(null);
  setTiles([]);
  endTopMode();
  setSpaceBusy(false);
  CRUMBS.textContent = SPACE_EMPTY_TEXT;
  UP_BTN.disabled = true;
  SPACE_META.textContent = '';
  RECLAIM_META.textContent = '';
  SPACE_LIST.replaceChildren();
  MAP_CANVAS.getContext('2d').clearRect(0, 0, MAP_CANVAS.width, MAP_CANVAS.height);
}

// Takes a location off the page only: a mounted local volume's card stays as "Not scanned.",
// any other card goes. `vol` is undefined for a card that had no index behind it.
function dropVolUi(vol, root) {
  if (vol != null) {
    delete volCounts[vol];
    delete volRoots[vol];
    delete statsEls[vol];
    if (spaceVol === vol) clearSpaceView();
  }
  if (cardsByRoot[root]) {
    if (allDrives.includes(root)) resetCard(cardsByRoot[root]);
    else removeCard(root);
  }
  updateFooter();
  if (queryTyped()) runSearch();
}

// "volume not found" means the index is gone already, so a failure still drops the location.
function forgetVol(vol, root) {
  return invoke('forget_volume', {vol}).catch(() => {}).then(() => dropVolUi(vol, root));
}

// ---- adding

function addAndScan(text) {
  const path = locationPath(text);
  if (!path) return;
  const card = makeCard(path, path, locLabel(path));
  card.scanAction = () => scanPath(path, card);
  scanPath(path, card);
}

// The add card, built once from the start-up volume list: the folder chooser, one chip per
// mounted share, and a field for a typed or pasted path.
export function buildAddCard(volumes) {
  const card = el('div', 'card addCard');
  card.id = 'addCard';
  const choose = el('button', 'primary', 'Choose folder…');
  choose.addEventListener('click', () => {
    invoke('pick_folder').then((path) => {
      if (path) addAndScan(path);
    }, () => {});
  });
  card.append(el('div', 'title', 'Add a folder or drive'), choose);

  const shares = volumes.filter((volume) => volume.remote);
  if (shares.length) {
    const chips = el('div', 'chips');
    for (const share of shares) {
      const chip = el('button', 'shareChip', '🖥 ' + share.label);
      chip.title = 'Scan ' + share.root;
      chip.addEventListener('click', () => addAndScan(share.root));
      chips.append(chip);
    }
    card.append(el('div', 'caption', 'Mounted shares & drives'), chips);
  }

  const input = el('input');
  input.id = 'pathInput';
  input.type = 'text';
  input.autocomplete = 'off';
  input.spellcheck = false;
  input.placeholder = '…or paste a path';
  const go = el('button', 'primary', 'Add');
  go.id = 'pathGo';
  const submit = () => {
    const text = input.value;
    input.value = '';
    addAndScan(text);
  };
  go.addEventListener('click', submit);
  input.addEventListener('keydown', (event) => {
    if (event.key === 'Enter') submit();
  });
  const row = el('div', 'pathRow');
  row.append(input, go);
  card.append(row);
  VOLUMES.append(card);
}

// ---- footer and "Search in:" chips

function updateFooter() {
  FOOT_LEFT.textContent = locationSummary(Object.values(volCounts));
  renderScopeChips();
  renderDupeChips();
  renderSpaceVolSel();
}

export function indexedIds() {
  return Object.keys(volCounts).map(Number).sort((a, b) => a - b);
}

// "Search in:": a change of the choice searches again when the box holds a query.
const searchScope = scopeChips(SCOPE_ROW, scopeOff, '✓ ', () => {
  if (queryTyped()) runSearch();
});
const renderScopeChips = searchScope.render;
export const scopeParam = searchScope.param;

// ---- index events

listen('scan-progress', ({payload}) => {
  const card = cardsByRoot[payload.root];
  if (card && card.scanning) showProgress(card, payload);
});

listen('index-restored', ({payload}) => applyStats(payload));

// A cache save of a location failed, or succeeded after failing.
listen('cache-save', ({payload}) => {
  const card = cardsByRoot[payload.root];
  if (card) showCacheError(card, payload.error);
});

// A new scan absorbed this index: its root lies inside the new one.
listen('index-removed', ({payload}) => dropVolUi(payload.vol, payload.root));

// The live monitor gave up on too many changes; the index stays searchable until rescanned.
listen('rescan-needed', ({payload}) => {
  const card = cardsByRoot[payload.root];
  if (!card || card.scanning) return;
  scanPath(payload.root, card, 'Too many changes to replay — rescanning...');
});

// An update that overtakes the forgetting of its location must not bring it back.
listen('index-update', ({payload}) => {
  if (!(payload.vol in volCounts)) return;
  volCounts[payload.vol] = payload.files + payload.dirs;
  const stats = statsEls[payload.vol];
  if (stats) fill(stats, countsLine(payload), '\n', liveMarker(payload, liveUpdateText(payload.changes, payload)));
  updateFooter();
  if (queryTyped()) armSilentRefresh();
});
