// The reclaim filter of the Disk Space view: a band of file ages between two handles on one
// track, and a minimum file size. The back end then sizes every folder by the matching files
// alone, so the maps and the list show where old, large files lie and how much they would free.
// A drag sends one listing request when it pauses (180 ms), not one per pixel.

import {colorMode, navStack} from './state.js';
import {$} from './dom.js';
import {loadSetting, saveSetting} from './storage.js';
import {ageLabel, daysAt} from './age_scale.js';
import {currentFrn, navigate} from './space_nav.js';
import {forgetMapGeometry, setColorButtons} from './space_controls.js';

const RECLAIM_BAR = $('reclaimBar');
const AGE_MIN = $('ageMin');   // newer edge
const AGE_MAX = $('ageMax');   // older edge
const AGE_TEXT = $('ageSliderVal');
const RECLAIM_SIZE = $('reclaimSize');
export const RECLAIM_META = $('reclaimMeta');  // the total reclaimable in the folder shown
const RECLAIM_PAUSE_MS = 180;

let reclaimTimer = null;

const olderEdge = () => daysAt(Number(AGE_MIN.value));
const youngerEdge = () => (Number(AGE_MAX.value) < 1000 ? daysAt(Number(AGE_MAX.value)) : 0);

export function reclaimActive() {
  return olderEdge() > 0 || youngerEdge() > 0 || RECLAIM_SIZE.value !== '';
}

export function reclaimParams() {
  const params = {};
  if (olderEdge() > 0) params.olderDays = olderEdge();
  if (youngerEdge() > 0) params.youngerDays = youngerEdge();
  if (RECLAIM_SIZE.value !== '') params.minBytes = parseInt(RECLAIM_SIZE.value, 10);
  return params;
}

function bandLabel() {
  const older = olderEdge();
  const younger = youngerEdge();
  if (!older && !younger) return 'any age';
  if (!younger) return 'older than ' + ageLabel(older);
  if (!older) return 'newer than ' + ageLabel(younger);
  return ageLabel(older) + ' – ' + ageLabel(younger) + ' old';
}

function refreshAgeUi() {
  AGE_TEXT.textContent = bandLabel();
  RECLAIM_BAR.classList.toggle('active', reclaimActive());
}

// The handles never cross: the dragged one pushes the other along.
function onRangeInput(which) {
  if (Number(AGE_MIN.value) > Number(AGE_MAX.value)) {
    if (which === 'min') AGE_MAX.value = AGE_MIN.value;
    else AGE_MIN.value = AGE_MAX.value;
  }
  refreshAgeUi();
  saveSetting('swAgeMin', AGE_MIN.value);
  saveSetting('swAgeMax', AGE_MAX.value);
  clearTimeout(reclaimTimer);
  reclaimTimer = setTimeout(applyReclaim, RECLAIM_PAUSE_MS);
}

function applyReclaim() {
  const active = reclaimActive();
  RECLAIM_BAR.classList.toggle('active', active);
  // A reclaim filter is about age, so the map shows ages while one is set; clearing it keeps them.
  if (active && colorMode !== 'age') setColorButtons('age');
  forgetMapGeometry();
  if (navStack.length) navigate(currentFrn());
}

AGE_MIN.value = loadSetting('swAgeMin', '0');
AGE_MAX.value = loadSetting('swAgeMax', '1000');
RECLAIM_SIZE.value = loadSetting('swReclaimSize', '', [...RECLAIM_SIZE.options].map((option) => option.value));
refreshAgeUi();
AGE_MIN.addEventListener('input', () => onRangeInput('min'));
AGE_MAX.addEventListener('input', () => onRangeInput('max'));
RECLAIM_SIZE.addEventListener('change', () => {
  saveSetting('swReclaimSize', RECLAIM_SIZE.value);
  applyReclaim();
});
