// "Top 100 files": the folder list replaced by the 100 largest files of the open location, and the
// map drawn from the same files, so that list and map show one thing. Each row names the file
// first and its folder after it, so a long path is cut in its folder, never in the file's name;
// the row's tooltip and its context menu have the full path. The reclaim filter does not apply;
// any navigation ends the mode and shows the folder again.

import {invoke} from './bridge.js';
import {currentListing, navSeq, setCurrentListing, setTopMode, spaceVol, topMode} from './state.js';
import {baseName, parentPath} from './paths.js';
import {$} from './dom.js';
import {SPACE_META, currentFrn, navigate, renderSpace} from './space_nav.js';
import {renderChildren} from './space_list.js';
import {RECLAIM_META} from './reclaim.js';
import {forgetMapGeometry} from './space_controls.js';

const TOP_COUNT = 100;
export const TOP_LABEL = 'Top 100 files';
const TOP_BTN = $('topBtn');

export function endTopMode() {
  setTopMode(false);
  TOP_BTN.classList.remove('on');
}

// A largest-files hit as a display entry: named by the file, with its folder and full path.
function topEntry(hit) {
  return {
    name: baseName(hit.path), folder: parentPath(hit.path) || '/', path: hit.path,
    is_dir: false, size: hit.size, mtime_ms: hit.mtime_ms,
  };
}

// The listing the maps draw in this mode: the files as the entries of one folder.
function topListing(entries) {
  const total = entries.reduce((sum, entry) => sum + entry.size, 0);
  return {path: '', total, items: entries, display: entries, top: true};
}

function toggleTopFiles() {
  if (spaceVol === null) return;
  setTopMode(!topMode);
  TOP_BTN.classList.toggle('on', topMode);
  if (topMode) listTopFiles();
  else navigate(currentFrn());
}

// Asks for the largest files and shows them, unless the mode ended or a navigation came meanwhile.
export async function listTopFiles() {
  const seq = navSeq;
  let hits;
  try {
    hits = await invoke('top_files', {vol: spaceVol, count: TOP_COUNT});
  } catch (error) {
    return;  // the list stays; pressing the button again lists the folder
  }
  if (!topMode || seq !== navSeq) return;
  const entries = hits.map(topEntry);
  const listing = topListing(entries);
  // Shares of the folder shown, as its list had them; the map sizes the files among themselves.
  listing.base = !currentListing ? listing.total : currentListing.top ? currentListing.base : currentListing.total;
  setCurrentListing(listing);
  const base = listing.base;
  SPACE_META.textContent = 'Top 100 largest files';
  RECLAIM_META.textContent = '';
  forgetMapGeometry();
  renderChildren(entries, base, '');
  renderSpace();
}

TOP_BTN.addEventListener('click', toggleTopFiles);
