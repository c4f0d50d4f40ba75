// The "Folder filters" panel: a tree of the indexed locations, loaded one folder at a time with
// `list_subfolders` (every subfolder, by name, whatever the sizes of what the folder holds), where
// the user hides folders from search results or shows them again.
//
// The tree is built anew, collapsed, each time the panel opens (and when the hidden folders
// change elsewhere while it is open); each node loads its children at most once per build. A
// node's look follows the exclude list as it was when the node was drawn; a toggle updates only
// the node toggled. Listings answered for an earlier build are dropped.

import {invoke} from './bridge.js';
import {volRoots} from './state.js';
import {joinPath} from './paths.js';
import {counted} from './helpers.js';
import {$, ICON_DIR, el, fill, setShown} from './dom.js';
import {closeOnEscape} from './dialogs.js';
import {latestCall} from './latest_call.js';
import {queryTyped} from './locations.js';
import {exEntryOf, treeNodeState} from './filter_tokens.js';
import {runSearch} from './search_runner.js';
import {changeExcludes} from './search_filters.js';
import {openCtxMenu} from './ctx_menu.js';

export const FILTER_PANEL = $('filterPanel');
const FILTER_BTN = $('filterBtn');
const FP_TREE = $('fpTree');
const INHERITED_TIP = 'Hidden via a parent folder';

const treeBuilds = latestCall();
let treeCurrent = () => true;  // the ticket of the tree on show

FILTER_BTN.title = 'Browse scanned locations and hide specific folders from search results';

function setFilterPanelOpen(open) {
  FILTER_PANEL.classList.toggle('open', open);
  FILTER_BTN.classList.toggle('on', open);
  if (open) buildTree();
}

FILTER_BTN.addEventListener('click', () => setFilterPanelOpen(!FILTER_PANEL.classList.contains('open')));
$('fpClose').addEventListener('click', () => setFilterPanelOpen(false));
closeOnEscape(FILTER_PANEL, () => setFilterPanelOpen(false));

export function buildTree() {
  treeCurrent = treeBuilds.start();
  const vols = Object.keys(volRoots).map(Number);
  if (vols.length === 0) {
    fill(FP_TREE, el('div', 'treeNote', 'Scan a drive or share first.'));
    return;
  }
  const roots = vols.map((vol) => volRoots[vol]);
  FP_TREE.replaceChildren(...vols.map((vol, i) => treeNode(vol, null, roots[i], roots[i], true, roots)));
}

function treeNode(vol, frn, label, path, isRoot, siblings = [path], parentHidden = false) {
  const state = treeNodeState(path, isRoot, siblings, parentHidden);
  const node = el('div', 'tnode');
  const row = el('div', 'trow');
  const arrow = el('span', 'arrow', '▸');
  const name = el('span', 'tname', isRoot ? label : ICON_DIR + ' ' + label);
  name.title = path;
  row.append(arrow, name);
  node.append(row);
  let kids = null;
  const toggle = () => {
    if (kids === null) {
      kids = el('div', 'kids');
      kids.style.display = 'none';
      node.append(kids);
      loadChildren(kids, vol, frn, path, treeNodeState(path, isRoot, siblings, parentHidden) !== null);
    }
    const open = kids.style.display === 'none';
    setShown(kids, open);
    arrow.textContent = open ? '▾' : '▸';
  };
  arrow.addEventListener('click', toggle);
  name.addEventListener('click', toggle);
  if (isRoot) return node;

  const hide = el('button', 'hidebtn');
  showHideState(node, hide, state);
  hide.addEventListener('click', (event) => {
    event.stopPropagation();
    toggleHidden(node, hide, path, siblings, parentHidden);
  });
  row.append(hide);
  row.addEventListener('contextmenu', (event) => {
    event.preventDefault();
    event.stopPropagation();
    openCtxMenu(event.clientX, event.clientY, path, true);
  });
  return node;
}

function showHideState(node, button, state) {
  node.classList.toggle('excluded', state === 'direct');
  node.classList.toggle('inherited', state === 'inherited');
  button.textContent = state === 'direct' ? 'show' : 'hide';
  button.disabled = state === 'inherited';
  button.title = state === 'inherited' ? INHERITED_TIP : '';
}

async function loadChildren(kids, vol, frn, path, hidden) {
  const current = treeCurrent;
  fill(kids, el('div', 'treeNote', 'loading…'));
  let listing;
  try {
    listing = await invoke('list_subfolders', {vol, frn: frn === null ? undefined : frn});
  } catch (error) {
    if (current()) fill(kids, el('div', 'treeNote bad', String(error)));
    return;
  }
  if (!current()) return;
  const folders = listing.folders;
  if (folders.length === 0) {
    fill(kids, el('div', 'treeNote', '(no subfolders)'));
    return;
  }
  const paths = folders.map((item) => joinPath(path, item.name));
  kids.replaceChildren(...folders.map((item, i) => treeNode(vol, item.frn, item.name, paths[i], false, paths, hidden)));
  if (listing.truncated) kids.append(el('div', 'treeNote', `…and ${counted(listing.total - folders.length, 'more folder')}`));
}

// Hides the folder by its path as written, or shows it again by the entry that hides it.
async function toggleHidden(node, button, path, siblings, parentHidden) {
  const entry = exEntryOf(path, siblings);
  await changeExcludes(entry === null ? 'add_exclude' : 'remove_exclude', entry ?? path);
  showHideState(node, button, treeNodeState(path, false, siblings, parentHidden));
  if (queryTyped()) runSearch();
}
