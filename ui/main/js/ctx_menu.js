// File actions: the one context menu of every file and folder the page shows (result rows, the
// Disk Space list, the treemap's tiles and the sunburst's wedges, the folder filter tree), and
// double-click to open.
//
// The menu acts on the state of its last opening (ctxPath, ctxIsDir, ctxSize); every choice
// follows an opening, so that state is always the item the user right-clicked. Paths go to the
// back end as the text of one argument, never through a shell. The web view's own menu never
// shows: every contextmenu outside a text field is prevented here (text fields keep the
// system's editing menu), and the desktop shell refuses the view's menu as well.
//
// Escape, a click elsewhere or the window losing the focus close the menu. While it is open no
// tooltip of what lies under it shows: the titles at the point it opened are held back until it
// closes, and the map sets none. When the desktop cannot open or show a file (no program
// handles its type, no file manager), the page says so in a passing notice.

import {invoke} from './bridge.js';
import {currentListing, spaceView} from './state.js';
import {baseName, joinPath, parentPath} from './paths.js';
import {$, el, setShown} from './dom.js';
import {showNotice} from './notice.js';
import {closeOnEscape} from './dialogs.js';
import {sbHit} from './sunburst_layout.js';
import {MAP_CANVAS, canvasPoint} from './map_canvas.js';
import {errorText, jumpToFolder, repeatedClick} from './space_nav.js';
import {SPACE_LIST, isPseudo} from './space_list.js';
import {tileAt} from './treemap.js';
import {QUERY, runSearch} from './search_runner.js';
import {RESULTS} from './result_list.js';
import {changeExcludes} from './search_filters.js';
import {FILTER_PANEL, buildTree} from './folder_tree.js';
import {collectEmptyDirs, collectorAdd} from './collector.js';
import {runAudit} from './audit.js';

const CTX_MENU = $('ctxmenu');
const CTX_FOLDER_ENTRIES = [$('ctxShowSpace'), $('ctxAudit'), $('ctxEmpty')];
const CTX_EXCLUDE = $('ctxExclude');
const CTX_EDGE = 6;  // the menu ends at least this far inside the window's right and bottom edges
// Every entry but "Copy path": what acts on the file a path names.
const CTX_ACTING_ENTRIES = [...CTX_MENU.children].filter((entry) => entry.dataset.act !== 'copy');
// A path too deep for the back end to build whole starts with this: it names no file, and only
// its text is offered.
const CUT_PATH_MARK = '\u2026/';
export const isCutPath = (path) => path.startsWith(CUT_PATH_MARK);

let ctxPath = null;
let ctxIsDir = false;
let ctxSize = 0;
let heldTitles = [];  // [element, title] of the tooltips held back while the menu is open

export const ctxMenuOpen = () => CTX_MENU.style.display !== 'none';

// The elements at (x, y) and above them lose their tooltips until the menu closes.
function holdTitles(x, y) {
  for (let node = document.elementFromPoint(x, y); node; node = node.parentElement) {
    if (node.title) {
      heldTitles.push([node, node.title]);
      node.title = '';
    }
  }
}

function releaseTitles() {
  for (const [node, title] of heldTitles) if (node.title === '') node.title = title;
  heldTitles = [];
}

// The folder the exclude entry hides: a folder itself, or a file's parent. Its name is its last
// name, or null when it has none ("/").
function excludeTarget(path, isDir) {
  const folder = isDir ? path : parentPath(path);
  return {folder, name: baseName(folder) || null};
}

export function openCtxMenu(x, y, path, isDir, size) {
  ctxPath = path;
  ctxIsDir = isDir;
  ctxSize = size || 0;
  for (const entry of CTX_ACTING_ENTRIES) setShown(entry, !isCutPath(path));
  for (const entry of CTX_FOLDER_ENTRIES) setShown(entry, isDir && !isCutPath(path));
  const {folder, name} = excludeTarget(path, isDir);
  const hideable = name !== null && !name.endsWith(':') && !isCutPath(path);
  setShown(CTX_EXCLUDE, hideable);
  if (hideable) {
    CTX_EXCLUDE.textContent = 'Hide "' + name + '" from results';
    CTX_EXCLUDE.dataset.folder = folder;
  }
  releaseTitles();
  holdTitles(x, y);
  CTX_MENU.style.display = 'block';
  const left = Math.min(x, window.innerWidth - CTX_MENU.offsetWidth - CTX_EDGE);
  const top = Math.min(y, window.innerHeight - CTX_MENU.offsetHeight - CTX_EDGE);
  CTX_MENU.style.left = left + 'px';
  CTX_MENU.style.top = top + 'px';
}

function closeCtxMenu() {
  CTX_MENU.style.display = 'none';
  releaseTitles();
}

// Opens or shows a file with the desktop; a failure (no program for its type) is said in a notice.
export function openWithDesktop(command, path) {
  invoke(command, {path}).catch((error) => showNotice(errorText(error)));
}

// The row (or other element) at or above the event's target that names a path.
const pathElement = (event) => event.target.closest('[data-path]');

function showMenu(event) {
  const item = pathElement(event);
  if (!item) return;
  event.preventDefault();
  openCtxMenu(event.clientX, event.clientY, item.dataset.path, item.classList.contains('dir'),
              parseInt(item.dataset.size, 10) || 0);
}

function copyText(text) {
  const area = el('textarea');
  area.value = text;
  area.style.position = 'fixed';
  area.style.opacity = '0';
  document.body.append(area);
  area.select();
  document.execCommand('copy');
  area.remove();
}

async function hideFolder(folder) {
  await changeExcludes('add_exclude', folder);
  if (QUERY.value.trim() !== '') runSearch();
  if (FILTER_PANEL.classList.contains('open')) buildTree();
}

const CTX_ACTIONS = {
  open: (path) => openWithDesktop('open_path', path),
  reveal: (path) => openWithDesktop('reveal_path', path),
  copy: (path) => copyText(path),
  collect: (path) => collectorAdd(path, ctxSize, ctxIsDir),
  audit: (path) => runAudit(path),
  emptydirs: (path) => collectEmptyDirs(path),
  showspace: (path) => jumpToFolder(path),
  exclude: () => hideFolder(CTX_EXCLUDE.dataset.folder),
};

CTX_MENU.addEventListener('click', (event) => {
  const act = event.target.closest('[data-act]')?.dataset.act;
  closeCtxMenu();
  if (act && ctxPath !== null && CTX_ACTIONS[act]) CTX_ACTIONS[act](ctxPath);
});

document.addEventListener('click', (event) => {
  if (!CTX_MENU.contains(event.target)) closeCtxMenu();
});
window.addEventListener('blur', closeCtxMenu);
closeOnEscape(CTX_MENU, closeCtxMenu, ctxMenuOpen);

// Outside text fields the page's own menu is the only one. Registered on the document so that a
// row's handler (which opens the page's menu) runs first.
document.addEventListener('contextmenu', (event) => {
  if (!event.target.closest('input, textarea')) event.preventDefault();
});

// ---- rows: right-click and double-click

function openOnDoubleClick(event, foldersToo) {
  const item = pathElement(event);
  if (!item || (!foldersToo && item.classList.contains('dir')) || isCutPath(item.dataset.path)) return;
  openWithDesktop('open_path', item.dataset.path);
}

RESULTS.addEventListener('contextmenu', showMenu);
RESULTS.addEventListener('dblclick', (event) => openOnDoubleClick(event, true));
// A single click already opens a folder of the Disk Space list in that view. A double-click whose
// first click drilled lands on a row of the new list, which is not the row the double-click began
// on: it opens nothing. The row is noted before the row's own click handler drills.
let spaceFirstClickRow = null;
SPACE_LIST.addEventListener('contextmenu', showMenu);
SPACE_LIST.addEventListener('click', (event) => {
  if (!repeatedClick(event)) spaceFirstClickRow = pathElement(event);
}, true);
SPACE_LIST.addEventListener('dblclick', (event) => {
  if (pathElement(event) === spaceFirstClickRow) openOnDoubleClick(event, false);
});

// ---- the Disk Space map

// The item under a point of the map: {path, isDir, size}, or null for nothing there, the hub, a
// pseudo wedge or tile (free, hidden or summary), or a treemap without a listing.
function mapItemAt(x, y) {
  if (spaceView === 'sunburst') {
    const hit = sbHit(x, y);
    if (!hit || hit.center || hit.pseudo) return null;
    return {path: hit.path, isDir: hit.is_dir, size: hit.size};
  }
  const tile = tileAt(x, y);
  if (!tile || isPseudo(tile.item) || !currentListing) return null;
  return {path: tile.item.path ?? joinPath(currentListing.path, tile.item.name), isDir: tile.item.is_dir, size: tile.item.size};
}

MAP_CANVAS.addEventListener('contextmenu', (event) => {
  event.preventDefault();
  const {x, y} = canvasPoint(event);
  const item = mapItemAt(x, y);
  if (item) openCtxMenu(event.clientX, event.clientY, item.path, item.isDir, item.size);
});
