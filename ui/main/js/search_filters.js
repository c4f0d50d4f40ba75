// Search filters: the "system areas" toggle, the settings panel behind the gear button (on-disk
// sizes; the Modified, Size and Type filters) and the chips of hidden folders.
//
// The Modified, Size and Type controls are views of the query text (filter_tokens.js): a control
// writes its tokens into the box and searches at once, and opening the panel reads them back, so
// the controls follow what was typed. Hidden folders are the back end's exclude list; each change
// of it empties the back end's result set, so a change is followed by a new search.

import {invoke} from './bridge.js';
import {exList, setExList, setUseAllocSizes, useAllocSizes} from './state.js';
import {$, el, fill, setShown} from './dom.js';
import {closeOnEscape} from './dialogs.js';
import {loadFlag, saveFlag} from './storage.js';
import {queryTyped} from './locations.js';
import {
  DATE_TOK, SIZE_TOK, TYPE_TOK, dateChoice, dateTokensFor, shortEx, sizeChoice, sizeTokensFor, typeChoice,
  withTokens,
} from './filter_tokens.js';
import {QUERY, SYS_CHK, runSearch} from './search_runner.js';
import {FILTER_PANEL, buildTree} from './folder_tree.js';

const SYS_TOGGLE = $('sysToggle');
const ALLOC_CHK = $('allocChk');
export const COG_BTN = $('cogBtn');
export const SETTINGS_PANEL = $('settingsPanel');
const EX_CHIPS = $('exChips');

const DATE_BUTTONS = [['', 'Any time'], ['7d', 'Last 7 days'], ['30d', 'Last 30 days'], ['6m', 'Last 6 months'],
                      ['1y', 'Last year'], ['custom', 'Custom…']];
const SIZE_BUTTONS = [['', 'Any'], ['1mb', '> 1 MB'], ['100mb', '> 100 MB'], ['1gb', '> 1 GB'], ['custom', 'Custom…']];
const TYPE_BUTTONS = [['', 'Any'], ['file', 'Files'], ['dir', 'Folders']];

// ---- system areas and on-disk sizes

SYS_CHK.checked = loadFlag('includeSystem');
SYS_TOGGLE.classList.toggle('on', SYS_CHK.checked);
SYS_CHK.addEventListener('change', () => {
  saveFlag('includeSystem', SYS_CHK.checked);
  SYS_TOGGLE.classList.toggle('on', SYS_CHK.checked);
  runSearch();
});

ALLOC_CHK.checked = useAllocSizes;
ALLOC_CHK.addEventListener('change', () => {
  setUseAllocSizes(ALLOC_CHK.checked);
  saveFlag('searchAllocSizes', useAllocSizes);
  if (queryTyped()) runSearch();
});

// ---- settings panel

// The panel drops from its button, so that it never lies over the banners above the search row
// (an update offer's buttons stay free); it scrolls when the window is short.
const SETTINGS_GAP = 8;

export function placeSettingsPanel() {
  const top = Math.round(COG_BTN.getBoundingClientRect().bottom + SETTINGS_GAP);
  SETTINGS_PANEL.style.top = top + 'px';
  SETTINGS_PANEL.style.maxHeight = `calc(100vh - ${top + 12}px)`;
}

function setSettingsOpen(open) {
  SETTINGS_PANEL.classList.toggle('open', open);
  COG_BTN.classList.toggle('on', open);
  if (!open) return;
  placeSettingsPanel();
  syncDateControl();
  syncSizeControl();
  syncTypeControl();
}

COG_BTN.addEventListener('click', () => setSettingsOpen(!SETTINGS_PANEL.classList.contains('open')));
$('spClose').addEventListener('click', () => setSettingsOpen(false));
closeOnEscape(SETTINGS_PANEL, () => setSettingsOpen(false));
document.addEventListener('click', (event) => {
  if (!SETTINGS_PANEL.classList.contains('open')) return;
  if (SETTINGS_PANEL.contains(event.target) || COG_BTN.contains(event.target)) return;
  setSettingsOpen(false);
});

// A group of pill buttons, exactly one lit; `attr` holds each button's value. `onPick(value)`
// runs after a click has lit its button.
function buttonGroup(container, attr, buttons, onPick) {
  const group = {
    value: '',
    light(value) {
      group.value = value;
      for (const button of container.children) button.classList.toggle('on', button.dataset[attr] === value);
    },
  };
  for (const [value, label] of buttons) {
    const button = el('button', null, label);
    button.dataset[attr] = value;
    button.addEventListener('click', () => {
      group.light(value);
      onPick(value);
    });
    container.append(button);
  }
  group.light('');
  return group;
}

// Writes the filter's tokens into the box and searches at once, with no typing pause.
function setFilterTokens(re, newToks) {
  QUERY.value = withTokens(QUERY.value, re, newToks);
  runSearch();
}

// ---- Modified

const DATE_AFTER = $('dateAfter');
const DATE_BEFORE = $('dateBefore');
const DATE_CUSTOM = $('dateCustom');
const dateGroup = buttonGroup($('datePresets'), 'age', DATE_BUTTONS, (value) => {
  setShown(DATE_CUSTOM, value === 'custom');
  if (value === 'custom' && !DATE_AFTER.value && !DATE_BEFORE.value) return;  // waits for a date
  applyDateFilter();
});

function dateTokens() {
  return dateTokensFor(dateGroup.value, DATE_AFTER.value, DATE_BEFORE.value);
}

function applyDateFilter() {
  setFilterTokens(DATE_TOK, dateTokens());
}

function syncDateControl() {
  const {choice, after, before} = dateChoice(QUERY.value);
  DATE_AFTER.value = after;
  DATE_BEFORE.value = before;
  dateGroup.light(choice);
  setShown(DATE_CUSTOM, choice === 'custom');
}

DATE_AFTER.addEventListener('change', applyDateFilter);
DATE_BEFORE.addEventListener('change', applyDateFilter);

// ---- Size

const SIZE_MIN = $('sizeMin');
const SIZE_MAX = $('sizeMax');
const SIZE_MIN_UNIT = $('sizeMinUnit');
const SIZE_MAX_UNIT = $('sizeMaxUnit');
const SIZE_CUSTOM = $('sizeCustom');
const sizeGroup = buttonGroup($('sizePresets'), 'min', SIZE_BUTTONS, (value) => {
  setShown(SIZE_CUSTOM, value === 'custom');
  if (value === 'custom' && SIZE_MIN.value === '' && SIZE_MAX.value === '') return;  // waits for a number
  applySizeFilter();
});

function sizeTokens() {
  return sizeTokensFor(sizeGroup.value, {number: SIZE_MIN.value, unit: SIZE_MIN_UNIT.value},
                       {number: SIZE_MAX.value, unit: SIZE_MAX_UNIT.value});
}

function applySizeFilter() {
  setFilterTokens(SIZE_TOK, sizeTokens());
}

// A typed unit the lists don't offer (tb, b) leaves the list's choice as it was.
function setUnit(select, unit) {
  if (unit !== null && [...select.options].some((option) => option.value === unit)) select.value = unit;
}

function syncSizeControl() {
  const {choice, min, max} = sizeChoice(QUERY.value);
  SIZE_MIN.value = min.number;
  SIZE_MAX.value = max.number;
  setUnit(SIZE_MIN_UNIT, min.unit);
  setUnit(SIZE_MAX_UNIT, max.unit);
  sizeGroup.light(choice);
  setShown(SIZE_CUSTOM, choice === 'custom');
}

for (const field of [SIZE_MIN, SIZE_MAX, SIZE_MIN_UNIT, SIZE_MAX_UNIT]) field.addEventListener('change', applySizeFilter);

// ---- Type

const typeGroup = buttonGroup($('typePresets'), 'kind', TYPE_BUTTONS, () => applyTypeFilter());

function applyTypeFilter() {
  setFilterTokens(TYPE_TOK, typeGroup.value ? ['type:' + typeGroup.value] : []);
}

function syncTypeControl() {
  typeGroup.light(typeChoice(QUERY.value));
}

// ---- hidden folders

// `failure`: why the last change of the list could not be saved, shown after the chips.
export function renderExcludes(list, failure = null) {
  setExList(list);
  const parts = [];
  for (const entry of list) {
    const chip = el('span', 'exchip', shortEx(entry) + ' ✕');
    chip.title = entry + ' — click to show again';
    chip.addEventListener('click', () => showFolderAgain(entry));
    parts.push(chip);
  }
  if (failure) parts.push(el('span', 'exfail', ' · ' + failure));
  fill(EX_CHIPS, ...(parts.length > 0 ? [' · hidden:', ...parts] : []));
}

// Runs `add_exclude` or `remove_exclude` and shows the list the back end holds afterwards. A
// change that could not be saved holds until the program quits, so a failure shows the list as
// it now stands, with the reason; the caller refreshes what the list filters either way.
export async function changeExcludes(command, term) {
  try {
    renderExcludes(await invoke(command, {term}));
  } catch (e) {
    const list = await invoke('list_excludes').catch(() => exList);
    renderExcludes(list, e instanceof Error ? e.message : String(e));
  }
}

async function showFolderAgain(entry) {
  await changeExcludes('remove_exclude', entry);
  if (queryTyped()) runSearch();
  if (FILTER_PANEL.classList.contains('open')) buildTree();
}
