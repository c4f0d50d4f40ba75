// "Map results": the Disk Space view in map mode, showing where the files of the current search
// result live. The whole result tree arrives in one reply and is indexed once; every level, list
// and sunburst is then cut from memory, with no request per level. The tree is part of one
// location, so map mode has no free space, no reclaim filter and no largest-files list, and
// `spaceVol` stays as it was so that leaving returns to the location that was open.

import {invoke} from './bridge.js';
import {
  mapById, mapMode, resultTotal, scopeOff, setMapById, setMapMeta, setMapMode, setNavStack, spaceVol, volCounts,
  volRoots,
} from './state.js';
import {isWithin} from './paths.js';
import {labelForVol} from './helpers.js';
import {$, setShown} from './dom.js';
import {errorText, navigate, openVol} from './space_nav.js';
import {RECLAIM_META} from './reclaim.js';
import {SPACE_TAB} from './tabs.js';
import {clearSpaceView} from './locations.js';
import {QUERY, SEARCH_META} from './search_runner.js';

export const MAP_BTN = $('mapBtn');  // shown by the search runner once a result has bytes
const EXIT_MAP_BTN = $('exitMapBtn');


async function enterResultMap() {
  if (resultTotal === 0) return;
  const query = QUERY.value.trim();
  MAP_BTN.disabled = true;
  let reply;
  try {
    reply = await invoke('result_map');
  } catch (error) {
    MAP_BTN.disabled = false;
    SEARCH_META.textContent = errorText(error);
    return;
  }
  MAP_BTN.disabled = false;
  setMapById(new Map());
  const index = (node) => {
    mapById.set(node.frn, node);
    for (const child of node.children) index(child);
  };
  index(reply.root);
  setMapMeta({files: reply.files, bytes: reply.bytes, query, where: mappedLocation(reply.root.path)});
  setMapMode(true);
  document.body.classList.add('mapmode');
  setShown(EXIT_MAP_BTN, true);
  setNavStack([{frn: reply.root.frn, label: reply.root.path}]);
  navigate(reply.root.frn);
  SPACE_TAB.click();
}

// The back end maps the one location holding most of the matched bytes. When the search could
// span several locations, the map says which one it shows: the location whose root holds the
// tree's top folder. Null when only one location was searched.
function mappedLocation(topPath) {
  const searched = Object.keys(volCounts).map(Number).filter((vol) => !scopeOff.has(vol));
  if (searched.length < 2) return null;
  const vol = searched.filter((id) => volRoots[id] != null && isWithin(topPath, volRoots[id]))
      .sort((a, b) => volRoots[b].length - volRoots[a].length)[0];
  return vol === undefined ? null : labelForVol(vol);
}

// Map mode off, without reopening anything.
export function leaveResultMap() {
  if (!mapMode) return;
  setMapMode(false);
  setMapById(null);
  setMapMeta(null);
  document.body.classList.remove('mapmode');
  setShown(EXIT_MAP_BTN, false);
}

function exitResultMap() {
  if (!mapMode) return;
  leaveResultMap();
  if (spaceVol !== null && volRoots[spaceVol] != null) {
    openVol(spaceVol, volRoots[spaceVol]);
  } else {
    clearSpaceView();
    RECLAIM_META.textContent = '';
  }
}

export function mapListing(frn) {
  const node = mapById.get(frn);
  const listing = {vol: spaceVol, frn, path: '', total: 0, items: [], truncated: false, capacity: null, free: null};
  if (!node) return listing;
  listing.path = node.path;
  listing.total = node.size;
  // A file's own time colours it by age; a folder's own time says nothing of its matches.
  listing.items = node.children.map(({frn, name, is_dir, size, mtime_ms}) =>
    (is_dir ? {frn, name, is_dir, size} : {frn, name, is_dir, size, mtime_ms}));
  if (node.truncated > 0) listing.items.push({name: '(smaller items)', is_dir: false, size: node.truncated, other: true});
  return listing;
}

// The subtree of `node` with `depth` levels below it and at most `perNode` children per node,
// shaped like a folder tree of the back end (its top named by the full path).
export function mapSubtree(node, depth, perNode, top = true) {
  const sorted = node.is_dir ? [...node.children].sort((a, b) => b.size - a.size) : [];
  const shown = sorted.slice(0, perNode);
  const cut = sorted.slice(perNode).reduce((sum, child) => sum + child.size, 0);
  return {
    frn: node.frn,
    name: top ? node.path : node.name,
    is_dir: node.is_dir,
    size: node.size,
    mtime_ms: node.is_dir ? 0 : node.mtime_ms,
    truncated: cut + (node.truncated || 0),
    children: depth > 0 ? shown.map((child) => mapSubtree(child, depth - 1, perNode, false)) : [],
  };
}

MAP_BTN.addEventListener('click', enterResultMap);
EXIT_MAP_BTN.addEventListener('click', exitResultMap);
