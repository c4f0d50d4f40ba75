// The quick-search panel's page: up to eight matches of the typed text, short paths first. It
// talks to the back end only through the shell's bridge. Only the newest search's answer is
// shown, and a search is sent only after a pause in typing. Names and paths enter the document
// as text only. The bridge, the size text and the path rules are the main page's own.

import {invoke, listen} from './main/js/bridge.js';
import {baseName} from './main/js/paths.js';
import {shortSize} from './main/js/size_text.js';

const TYPING_PAUSE_MS = 90;
const LIMIT = 8;
const PASSING_BLUR_MS = 250;   // a loss of focus this soon after showing comes with the showing
const LATE_FOCUS_MS = 40;      // the window may take the focus after the event that showed it

const Q = document.getElementById('q');
const RESULTS = document.getElementById('results');
const HINT = document.getElementById('hint');
const NONE = document.getElementById('none');

let rows = [];
let sel = 0;
let seq = 0;
let timer = null;
let shownAt = 0;
let answeredFor = '';  // the text whose answer the rows are; empty for a cleared field

// A row's size; none for an empty file, or a folder that has none.
function human(bytes) {
  return bytes ? shortSize(bytes) : '';
}

function span(className, text) {
  const node = document.createElement('span');
  node.className = className;
  node.textContent = text;
  return node;
}

function rowElement(hit, index) {
  const row = document.createElement('div');
  row.className = 'row' + (index === sel ? ' sel' : '');
  const txt = document.createElement('div');
  txt.className = 'txt';
  const name = document.createElement('div');
  name.className = 'nm';
  name.textContent = baseName(hit.path);
  const pathLine = document.createElement('div');
  pathLine.className = 'pt';
  const isolate = document.createElement('bdi');
  isolate.dir = 'ltr';
  isolate.textContent = hit.path;
  pathLine.append(isolate);
  pathLine.title = hit.path;
  txt.append(name, pathLine);
  row.append(span('ic', hit.is_dir ? '\u{1F4C1}' : '\u{1F4C4}'), txt, span('sz', human(hit.size)));
  row.addEventListener('mousemove', () => {
    if (sel === index) return;
    sel = index;
    paintSel();
  });
  row.addEventListener('click', () => {
    sel = index;
    paintSel();
    activate(false);
  });
  return row;
}

// A search that found nothing says so, rather than leaving an empty panel.
function render() {
  RESULTS.replaceChildren(...rows.map(rowElement));
  HINT.style.display = rows.length === 0 ? '' : 'none';
  NONE.textContent = 'No files or folders match “' + answeredFor + '”';
  NONE.style.display = rows.length === 0 && answeredFor !== '' ? '' : 'none';
}

function paintSel() {
  [...RESULTS.children].forEach((row, index) => row.classList.toggle('sel', index === sel));
  RESULTS.children[sel]?.scrollIntoView({block: 'nearest'});
}

function showRows(list, text = '') {
  rows = list;
  answeredFor = text;
  sel = 0;
  render();
}

async function doSearch() {
  const text = Q.value.trim();
  const mine = ++seq;
  if (text === '') {
    showRows([]);
    return;
  }
  let answer;
  try {
    answer = await invoke('quick_search', {query: text, limit: LIMIT});
  } catch (e) {
    return;  // the indexes may still be loading: the rows shown stay
  }
  if (mine !== seq) return;
  showRows(answer, text);
}

async function activate(reveal) {
  const hit = rows[sel];
  if (!hit) return;
  try {
    await invoke(reveal ? 'reveal_path' : 'open_path', {path: hit.path});
  } catch (e) {
    // nothing to show: the panel goes away all the same
  }
  hide();
}

function hide() {
  invoke('hide_spotlight').catch(() => {});
}

function move(step) {
  if (rows.length === 0) return;
  sel = (sel + step + rows.length) % rows.length;
  paintSel();
}

Q.addEventListener('input', () => {
  clearTimeout(timer);
  timer = setTimeout(doSearch, TYPING_PAUSE_MS);
});

Q.addEventListener('keydown', (event) => {
  if (event.isComposing) return;
  if (event.key === 'ArrowDown') move(1);
  else if (event.key === 'ArrowUp') move(-1);
  else if (event.key === 'Enter') activate(event.ctrlKey || event.metaKey);
  else if (event.key === 'Escape') hide();
  else return;
  event.preventDefault();
});

// Only the query field offers the editing menu; the web view's own menu never shows.
document.addEventListener('contextmenu', (event) => {
  if (event.target !== Q) event.preventDefault();
});

listen('spotlight-shown', () => {
  shownAt = Date.now();
  Q.value = '';
  showRows([]);
  Q.focus();
  setTimeout(() => Q.focus(), LATE_FOCUS_MS);
});

window.addEventListener('focus', () => Q.focus());
window.addEventListener('blur', () => {
  if (Date.now() - shownAt > PASSING_BLUR_MS) hide();
});

render();
Q.focus();
