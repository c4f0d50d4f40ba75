// Navigation of the Disk Space view: which location is open, the trail of folders down to the
// one shown, the listing requests, and the render step that hands the listing to the map.
//
// Three counters keep late answers from showing: only the newest navigation (`navSeq`) may apply
// its listing, only the newest render (`renderSeq`) may draw, and every navigation announces a
// new generation (`spaceGen`) with set_space_gen before it asks, so the back end abandons older
// listings and trees ("superseded") instead of making the new one queue behind them. The listing
// carries the generation it announced, so it is never abandoned on account of its own number.
// Every page of the program raises the one generation in the back end, and a page counts from 0
// when it loads: set_space_gen answers the generation in force, and a navigation that found an
// earlier page's number above its own (a reload, a second page) asks again with one above it,
// so that a fresh page always wins over an older one.
//
// The back end's crumbs are authoritative for the trail; in map mode, which has none, the page
// keeps the trail itself (drill pushes, a crumb cuts, up pops).

import {invoke} from './bridge.js';
import {
  SEP, colorMode, currentListing, mapMeta, mapMode, navSeq, navStack, nextNavSeq, nextRenderSeq, renderSeq,
  setCurrentListing, setNavStack, setSbTree, setSpaceGen, setSpaceVol, spaceGen, spaceView, spaceVol, topMode, volCounts,
  volRoots,
} from './state.js';
import {human} from './size_text.js';
import {labelForVol} from './helpers.js';
import {$, coloured, el, fill, setShown} from './dom.js';
import {buildDisplay} from './space_display.js';
import {renderChildren} from './space_list.js';
import {drawTreemap} from './treemap.js';
import {drawSunburst, fetchTree} from './sunburst.js';
import {endTopMode, listTopFiles} from './top_files.js';
import {RECLAIM_META, reclaimActive, reclaimParams} from './reclaim.js';
import {leaveResultMap, mapListing} from './result_map.js';
import {UP_BTN, flagGoto, setSpaceView} from './space_controls.js';
import {SPACE_TAB, showTab} from './tabs.js';

export const SPACE_VIEW = $('view-space');
export const CRUMBS = $('crumbs');
export const SPACE_META = $('spaceMeta');
const SPACE_BUSY = $('spaceBusy');
const VOL_SEL = $('spaceVolSel');

export function setSpaceBusy(on) {
  SPACE_BUSY.classList.toggle('on', on);
}

export const errorText = (error) => (error instanceof Error ? error.message : String(error));

// Shows `vol` with the trail at its root, labelled `rootLabel`. The old location's listing goes
// too: a render before the new listing arrives (the tab revealed) then draws nothing, instead of
// the old folder or a tree of the new root with the old listing's free space.
export function switchLocation(vol, rootLabel) {
  leaveResultMap();
  endTopMode();
  setSpaceVol(vol);
  renderSpaceVolSel();
  setNavStack([{frn: null, label: rootLabel}]);
  setCurrentListing(null);
}

export function openVol(vol, root) {
  switchLocation(vol, root);
  navigate(null);
}

// The Disk Space tab revealed: a navigation to the folder shown (or the largest files), so that
// it shows what the index holds now, not what it held when the listing was fetched (at the scan's
// answer, or before a visit to another tab). Map mode draws again the levels of its one reply.
export function revealSpace() {
  if (mapMode || spaceVol === null || !navStack.length) renderSpace();
  else if (topMode) listTopFiles();
  else navigate(currentFrn());
}

export function renderSpaceVolSel() {
  const ids = Object.keys(volCounts).map(Number);
  setShown(VOL_SEL, ids.length >= 2);
  if (ids.length < 2) return;
  VOL_SEL.replaceChildren(...ids.map((id) => {
    const option = el('option', null, labelForVol(id));
    option.value = String(id);
    option.selected = id === spaceVol;
    return option;
  }));
}

VOL_SEL.addEventListener('change', () => {
  const vol = Number(VOL_SEL.value);
  if (vol !== spaceVol && volRoots[vol] != null) openVol(vol, volRoots[vol]);
});

// Announces the next generation; answers it with a promise of the generation then in force,
// which the page adopts when it is higher (another page announced more).
function announceGeneration() {
  setSpaceGen(spaceGen + 1);
  const gen = spaceGen;
  const inForce = invoke('set_space_gen', {gen}).then((answer) => {
    if (answer > spaceGen) setSpaceGen(answer);
    return answer;
  }, () => gen);
  return {gen, inForce};
}

// One step of a navigation outside map mode: announces a new generation (older listings and
// trees in the back end then give up) and asks for the listing of `frn` in `vol` under it.
// Answers {listing, gen}, or null when the request failed: a superseded listing belongs to a
// navigation that a newer one replaced, which owns the screen and the busy pill; any other
// failure ends this navigation visibly while it is the newest. A listing superseded because an
// earlier page's generation stood above its own is asked once more, above that one.
async function requestListing(seq, vol, frn) {
  if (reclaimActive() || colorMode === 'age') setSpaceBusy(true);
  for (let attempt = 0; ; attempt += 1) {
    const {gen, inForce} = announceGeneration();
    try {
      return {listing: await invoke('list_dir', {vol, frn, ...reclaimParams(), byAge: colorMode === 'age', gen}), gen};
    } catch (error) {
      const message = errorText(error);
      if (seq !== navSeq) return null;
      if (message !== 'superseded') {
        showNavFailure(message);
        return null;
      }
      if (attempt > 0 || (await inForce) <= gen || seq !== navSeq) return null;
    }
  }
}

// A page that loads beside another, or after a reload, starts from the generation in force.
invoke('set_space_gen', {gen: 0}).then((answer) => {
  if (answer > spaceGen) setSpaceGen(answer);
}, () => {});

export async function navigate(frn) {
  const seq = nextNavSeq();
  endTopMode();
  let listing;
  if (mapMode) {
    listing = mapListing(frn);
  } else {
    const answer = await requestListing(seq, spaceVol, frn);
    if (!answer) return;
    listing = answer.listing;
  }
  if (seq === navSeq) applyListing(listing);
}

// The back end's chain is authoritative for the trail, so it never drifts after rapid or deep
// navigation; map mode has none.
function applyListing(listing) {
  if (!mapMode && listing.crumbs) setNavStack(listing.crumbs.map((crumb) => ({frn: crumb.frn, label: crumb.name})));
  showListing(listing);
}

function showNavFailure(message) {
  setSpaceBusy(false);
  fill(SPACE_META, coloured('bad', message));
}

function showListing(listing) {
  setCurrentListing(listing);
  RECLAIM_META.textContent = !mapMode && reclaimActive() ? human(listing.total) + ' reclaimable here' : '';
  renderCrumbs();
  const {display, base, meta} = buildDisplay(listing, mapMode ? mapMeta : null);
  fill(SPACE_META, ...meta.map((part) => (typeof part === 'string' ? part : spanIn(part.colour, part.text))));
  listing.display = display;
  renderChildren(display, base, listing.path);
  renderSpace();
}

function spanIn(colour, text) {
  const span = el('span', null, text);
  span.style.color = colour;
  return span;
}

function renderCrumbs() {
  CRUMBS.replaceChildren();
  navStack.forEach((step, i) => {
    if (i > 0 && !navStack[i - 1].label.endsWith(SEP)) CRUMBS.append(el('span', 'sep', SEP));
    const crumb = el('span', 'crumb', step.label);
    crumb.title = 'Go to this level';
    crumb.addEventListener('click', (event) => {
      if (repeatedClick(event)) return;
      setNavStack(navStack.slice(0, i + 1));
      navigate(step.frn);
    });
    CRUMBS.append(crumb);
  });
  UP_BTN.disabled = navStack.length <= 1;
}

// A click that moves through the view acts on the first click of a double-click only: the second
// lands on what the first put under the pointer (a row of the new list, a tile or wedge of the
// new map, a crumb of the new trail) and does nothing.
export const repeatedClick = (event) => event.detail > 1;

// The folder shown: the last step of the trail (null, the root, when the trail is empty).
export const currentFrn = () => (navStack.length ? navStack[navStack.length - 1].frn : null);

export function drill(item) {
  setNavStack([...navStack, {frn: item.frn, label: item.name}]);
  navigate(item.frn);
}

export function goUp() {
  if (navStack.length <= 1) return;
  setNavStack(navStack.slice(0, -1));
  navigate(currentFrn());
}

// Draws the map of the current listing: the sunburst when chosen (its tree fetched first), else
// the treemap. A tree that can't be had for any reason but a newer render switches the view to
// the treemap for good.
export async function renderSpace() {
  if (!currentListing) return;
  const seq = nextRenderSeq();
  if (spaceView === 'sunburst') {
    try {
      const {tree, listing} = await fetchTree();
      if (seq !== renderSeq || spaceView !== 'sunburst') return;
      setSbTree(tree, listing);
      drawSunburst();
      setSpaceBusy(false);
      return;
    } catch (error) {
      if (errorText(error).includes('superseded')) return;
      setSpaceView('treemap', false);
    }
  }
  if (seq !== renderSeq) return;
  drawTreemap();
  setSpaceBusy(false);
}

// Go-to box and "Show in Disk Space": the location and folder of a typed path. The jump is a
// navigation of its own (number and generation); the view switches only once its listing shows
// the path is a folder.
export async function jumpToFolder(path) {
  let found;
  try {
    found = await invoke('locate_path', {path});
  } catch (error) {
    flagGoto(errorText(error));
    return;
  }
  const [vol, frn] = found;
  const seq = nextNavSeq();
  const answer = await requestListing(seq, vol, frn);
  if (!answer || seq !== navSeq) return;
  const folder = frn === null || (await isFolder(answer, vol, frn));
  if (seq !== navSeq) return;
  if (!folder) {
    setSpaceBusy(false);
    flagGoto('that path is a file, not a folder');
    return;
  }
  // The listing was just fetched: the tab is shown without a navigation of its own, and the
  // listing drawn once.
  switchLocation(vol, volRoots[vol] ?? '');
  showTab(SPACE_TAB);
  endTopMode();
  applyListing(answer.listing);
}

// locate_path also matches files, whose listing is that of an empty folder. A folder with
// entries is one; an entry without any is looked up in its parent's listing, asked under the
// same generation so that a newer navigation abandons it too.
async function isFolder({listing, gen}, vol, frn) {
  const chain = listing.crumbs;
  if (listing.items.length > 0 || chain.length < 2) return true;
  try {
    const parent = await invoke('list_dir', {vol, frn: chain[chain.length - 2].frn, gen});
    const entry = parent.items.find((item) => item.frn === frn);
    return !entry || entry.is_dir;
  } catch (error) {
    return true;  // the folder's own listing is there to show
  }
}
