// The Disk Space toolbar: the three display switches and their stored settings, the go-to box,
// up and Backspace, "Open in file manager" ("Open in Finder" on macOS), and redrawing the map when
// the window is resized.

import {
  colorMode, currentListing, labelMode, navStack, sbTree, sbTreeFor, setColorModeState, setLabelModeState,
  setSbPrev, setSpaceViewState, setTmPrev, spaceView,
} from './state.js';
import {$} from './dom.js';
import {saveSetting} from './storage.js';
import {SPACE_VIEW, currentFrn, goUp, jumpToFolder, navigate, renderSpace} from './space_nav.js';
import {drawTreemap} from './treemap.js';
import {drawSunburst} from './sunburst.js';
import {openWithDesktop} from './ctx_menu.js';

const GOTO_INPUT = $('gotoInput');
export const UP_BTN = $('upBtn');
const GOTO_FLAG_MS = 2000;

let gotoFlagTimer = null;

// Lights the button of `value` in a pair.
function lightPair(pair, value) {
  for (const [button, own] of pair) button.classList.toggle('on', own === value);
}

const VIEW_PAIR = [[$('tmBtn'), 'treemap'], [$('sbBtn'), 'sunburst']];
const COLOUR_PAIR = [[$('colSize'), 'size'], [$('colAge'), 'age']];
const LABEL_PAIR = [[$('lblCall'), 'callout'], [$('lblSide'), 'side']];

// Every tile and wedge then grows anew instead of morphing from a picture of other meaning.
export function forgetMapGeometry() {
  setTmPrev(new Map());
  setSbPrev(new Map());
}

export function setSpaceView(view, render = true) {
  setSpaceViewState(view);
  lightPair(VIEW_PAIR, view);
  saveSetting('swSpaceView', view);
  if (render) renderSpace();
}

export function setColorButtons(mode) {
  setColorModeState(mode);
  lightPair(COLOUR_PAIR, mode);
  saveSetting('swColorMode', mode);
}

// Age colours need the listing fetched with folder ages, so the folder is listed again.
function setColorMode(mode) {
  setColorButtons(mode);
  forgetMapGeometry();
  if (navStack.length) navigate(currentFrn());
  else renderSpace();
}

function setLabelMode(mode) {
  setLabelModeState(mode);
  lightPair(LABEL_PAIR, mode);
  saveSetting('swLabelMode', mode);
  setSbPrev(new Map());
  if (spaceView === 'sunburst') renderSpace();
}

export function flagGoto(message) {
  GOTO_INPUT.title = message;
  GOTO_INPUT.classList.add('bad');
  clearTimeout(gotoFlagTimer);
  gotoFlagTimer = setTimeout(() => GOTO_INPUT.classList.remove('bad'), GOTO_FLAG_MS);
}

// The map of the folder shown, at the new size; a tree fetched for another folder (a fetch that
// failed after a navigation) is not drawn, the render fetches the right one.
function redrawMap() {
  if (spaceView !== 'sunburst') drawTreemap(false);
  else if (sbTree && sbTreeFor === currentListing) drawSunburst(false);
  else renderSpace();
}

lightPair(VIEW_PAIR, spaceView);
lightPair(COLOUR_PAIR, colorMode);
lightPair(LABEL_PAIR, labelMode);
for (const [button, view] of VIEW_PAIR) button.addEventListener('click', () => setSpaceView(view));
for (const [button, mode] of COLOUR_PAIR) button.addEventListener('click', () => setColorMode(mode));
for (const [button, mode] of LABEL_PAIR) button.addEventListener('click', () => setLabelMode(mode));

UP_BTN.addEventListener('click', goUp);

GOTO_INPUT.addEventListener('keydown', (event) => {
  if (event.key !== 'Enter') return;
  const path = GOTO_INPUT.value.trim();
  if (path) jumpToFolder(path);
});

// Fields where Backspace edits what was typed; anywhere else (a checkbox, an age handle, a
// button) it goes up.
const TEXT_INPUT_TYPES = new Set(['text', 'search', 'number', 'date']);
const takesText = (target) => (target instanceof HTMLInputElement && TEXT_INPUT_TYPES.has(target.type)) ||
    target instanceof HTMLTextAreaElement || (target instanceof HTMLElement && target.isContentEditable);

document.addEventListener('keydown', (event) => {
  if (event.key !== 'Backspace' || !SPACE_VIEW.classList.contains('active') || takesText(event.target)) return;
  event.preventDefault();
  goUp();
});

$('openLocBtn').addEventListener('click', () => {
  if (currentListing && !currentListing.top) openWithDesktop('open_path', currentListing.path);
});

window.addEventListener('resize', () => {
  if (currentListing) redrawMap();
});
