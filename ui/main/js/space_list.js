// The folder list of the Disk Space view: one row per display entry with an icon, a share bar,
// the size and the share. Built off-document and swapped in at once. Real entries carry their
// full path in data-path (for the context menu and double-click; an entry of the largest files
// carries its own `path`); the free-space, hidden-space
// and summary rows carry none, so they offer no menu and open nothing.

import {joinPath} from './paths.js';
import {human} from './size_text.js';
import {$, el, kindIcon} from './dom.js';
import {freeColor} from './space_display.js';
import {drill, repeatedClick} from './space_nav.js';

export const SPACE_LIST = $('children');

function entryIcon(entry) {
  if (entry.free) return '\u{1F7E9}';
  if (entry.overhead) return '\u2B1B';
  return kindIcon(entry.is_dir);
}

function barColour(entry) {
  if (entry.free) return freeColor(entry.frac).bar;
  if (entry.overhead) return '#3a3f4a';
  return entry.is_dir ? 'var(--accent)' : '#5a6270';
}

export const isPseudo = (entry) => entry.free || entry.overhead || entry.other;

function listRow(entry, total, basePath) {
  const share = total > 0 ? (entry.size / total) * 100 : 0;
  const row = el('div', entry.is_dir ? 'row dir' : 'row');
  const fillBar = el('div', 'fill');
  fillBar.style.width = Math.max(share, 0.3) + '%';
  fillBar.style.background = barColour(entry);
  const track = el('div', 'track');
  track.append(fillBar);
  const bar = el('div', 'bar');
  bar.append(track);
  const name = el('div', 'nm', entryIcon(entry) + ' ' + entry.name);
  // A file of the largest-files list names its folder after itself, dimmed: a long path is cut
  // in the folder, and the tooltip has it whole.
  if (entry.folder) {
    name.append(el('span', 'where', entry.folder));
    row.title = entry.path;
  }
  row.append(name, bar, el('div', 'sz', human(entry.size)), el('div', 'pc', share.toFixed(1) + '%'));
  if (entry.hint) row.title = entry.hint;
  if (!isPseudo(entry)) {
    row.dataset.path = entry.path ?? (basePath ? joinPath(basePath, entry.name) : entry.name);
    row.dataset.size = String(entry.size);
    if (entry.is_dir) {
      row.addEventListener('click', (event) => {
        if (!repeatedClick(event)) drill(entry);
      });
    }
  }
  return row;
}

export function renderChildren(items, total, basePath) {
  const rows = document.createDocumentFragment();
  for (const entry of items) rows.append(listRow(entry, total, basePath));
  SPACE_LIST.replaceChildren(rows);
}

// A double-click opens (a file) or has drilled (a folder): it selects no word of the row.
SPACE_LIST.addEventListener('mousedown', (event) => {
  if (repeatedClick(event)) event.preventDefault();
});
