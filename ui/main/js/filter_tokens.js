// The query tokens behind the Modified, Size and Type filters, and the hidden-folder names (no
// DOM).
//
// The filters hold no state of their own: each is a view of one kind of token in the query text,
// so the typed query and the controls can't disagree. Writing a filter drops every token of its
// kind, in any letter case, and appends the new ones at the end; the other tokens keep their order.

import {exList} from './state.js';
import {exactFirst, leadingFolder, pathNames, sameHow, withinHow} from './paths.js';

export const DATE_TOK = /^(modified|mtime):/i;
export const SIZE_TOK = /^size:/i;
export const TYPE_TOK = /^type:/i;

const DATE_PRESETS = ['7d', '30d', '6m', '1y'];
const SIZE_PRESETS = ['1mb', '100mb', '1gb'];
const ISO_DATE = /^\d{4}-\d{2}-\d{2}$/;
const SIZE_BOUND = /^([<>])(\d+(?:\.\d+)?)(tb|gb|mb|kb|b)?$/i;

function queryTokens(text) {
  return text.split(/\s+/).filter((token) => token !== '');
}

// `text` without the tokens that match `re`, with `newToks` at its end, single-spaced.
export function withTokens(text, re, newToks) {
  return queryTokens(text).filter((token) => !re.test(token)).concat(newToks).join(' ').trim();
}

const afterColon = (token) => token.slice(token.indexOf(':') + 1);

// The Modified control for a query: {choice: '' | preset | 'custom', after, before}.
export function dateChoice(text) {
  const tokens = queryTokens(text).filter((token) => DATE_TOK.test(token));
  let choice = '';
  if (tokens.length > 1) choice = 'custom';
  if (tokens.length === 1) {
    const value = afterColon(tokens[0]);
    const preset = value.slice(1).toLowerCase();
    if (/^<\d+[dwmy]$/i.test(value) && DATE_PRESETS.includes(preset)) choice = preset;
    else if (value !== '') choice = 'custom';
  }
  const bounds = {choice, after: '', before: ''};
  if (choice !== 'custom') return bounds;
  for (const token of tokens) {
    const value = afterColon(token);
    if (!ISO_DATE.test(value.slice(1))) continue;
    if (value[0] === '>') bounds.after = value.slice(1);
    if (value[0] === '<') bounds.before = value.slice(1);
  }
  return bounds;
}

// The Size control for a query: {choice, min: {number, unit}, max: {number, unit}}; a bound
// without a typed unit has the unit null (the unit list keeps its choice).
export function sizeChoice(text) {
  const tokens = queryTokens(text).filter((token) => SIZE_TOK.test(token));
  let choice = '';
  if (tokens.length > 1) choice = 'custom';
  if (tokens.length === 1) {
    const value = afterColon(tokens[0]).toLowerCase();
    const preset = /^>\d+(mb|gb|kb|tb|b)?$/.test(value) ? value.slice(1) : '';
    if (SIZE_PRESETS.includes(preset)) choice = preset;
    else if (value !== '') choice = 'custom';
  }
  const bounds = {choice, min: {number: '', unit: null}, max: {number: '', unit: null}};
  if (choice !== 'custom') return bounds;
  for (const token of tokens) {
    const match = SIZE_BOUND.exec(afterColon(token));
    if (!match) continue;
    const bound = {number: match[2], unit: match[3] ? match[3].toLowerCase() : null};
    if (match[1] === '>') bounds.min = bound;
    else bounds.max = bound;
  }
  return bounds;
}

// The Type control for a query: the last type token decides.
export function typeChoice(text) {
  const tokens = queryTokens(text).filter((token) => TYPE_TOK.test(token));
  if (tokens.length === 0) return '';
  const value = afterColon(tokens[tokens.length - 1]).toLowerCase();
  if (value === 'file') return 'file';
  return value === 'dir' || value === 'folder' ? 'dir' : '';
}

export function dateTokensFor(choice, after, before) {
  if (choice === 'custom') {
    return [after && 'modified:>' + after, before && 'modified:<' + before].filter(Boolean);
  }
  return choice ? ['modified:<' + choice] : [];
}

export function sizeTokensFor(choice, min, max) {
  if (choice === 'custom') {
    return [min.number !== '' && 'size:>' + min.number + min.unit,
            max.number !== '' && 'size:<' + max.number + max.unit].filter(Boolean);
  }
  return choice ? ['size:>' + choice] : [];
}

// A hidden folder's chip text: "…/build" for "/volumes/work/cache/build", "/data/tmp" as it is.
export function shortEx(term) {
  const names = pathNames(term);
  return names.length > 2 ? '…/' + names[names.length - 1] : term;
}

// The entry of the list that hides the folder `path`, or null. Entries are kept as written (older
// ones in lower case): an entry names the folder of its exact spelling, and only where no folder
// beside it (`siblings`, the paths of the folders shown with it, its own among them) has that
// spelling, the one folder that matches it in lower case (helpers: exactFirst).
export function exEntryOf(path, siblings = [path]) {
  const at = siblings.indexOf(path);
  return exList.find((entry) => exactFirst(siblings, (folder) => sameHow(folder, entry)) === at) ?? null;
}

// "direct" when an entry hides the folder itself, "inherited" when one hides a folder above it:
// byte for byte, or in lower case where the entry names that folder by exEntryOf's rule among the
// folders at its depth above `siblings` (a location of another case beside it keeps its own).
function exState(path, siblings = [path]) {
  if (exEntryOf(path, siblings) !== null) return 'direct';
  return exList.some((entry) => hidesAbove(entry, path, siblings)) ? 'inherited' : null;
}

// Whether `entry` hides a folder above `path` (see exState).
function hidesAbove(entry, path, siblings) {
  const how = withinHow(path, entry);
  if (how === null || sameHow(path, entry) !== null) return false;
  if (how === 'exact') return true;
  const depth = pathNames(entry).length;
  const named = leadingFolder(entry, depth);
  const folders = [...new Set(siblings.map((sibling) => leadingFolder(sibling, depth)))];
  return exactFirst(folders, (folder) => sameHow(folder, named)) === folders.indexOf(leadingFolder(path, depth));
}

// The hidden state of a folder of the "Folder filters" tree: a location's from the whole list
// among the other locations (`siblings`, every root), any other's from the entry that names it
// among `siblings`, the folders listed with it, else from its parent's (`parentHidden`). Its own
// entry comes first, so that a folder hidden below a hidden folder can be shown again.
export function treeNodeState(path, isRoot, siblings, parentHidden) {
  if (isRoot) return exState(path, siblings);
  if (exEntryOf(path, siblings) !== null) return 'direct';
  return parentHidden ? 'inherited' : null;
}
