// The page-wide state of the main page: everything that more than one module reads or changes,
// and only that; each module keeps the rest of its state to itself. A binding here changes only
// through its setter (an importer cannot assign it); the contents of a list, map or record here
// may be changed in place by the modules that own that part of the page.
//
// Maps keyed by volume id are plain objects: their integer keys enumerate in ascending order,
// which is the order every per-location row of the page uses. Maps keyed by a root have no
// prototype, so no root can collide with an inherited name.

import {loadFlag, loadSetting} from './storage.js';

// ---- the platform, once platform_info answers
export let SEP = '/';           // the separator the crumbs show
export let IS_MAC = false;      // the platform is macOS

export function setPlatform(sep, isMac) {
  SEP = sep;
  IS_MAC = isMac;
}

// ---- the locations
export let allDrives = [];                      // roots of the mounted volumes that are not remote
export let volsByRoot = Object.create(null);    // root -> volume record of every mounted volume
export const volCounts = Object.create(null);   // volume id -> files + folders; the indexed set
export const volRoots = Object.create(null);    // volume id -> root
export const statsEls = Object.create(null);    // volume id -> statistics element of its card
export const cardsByRoot = Object.create(null); // root -> location card record
export const offlineCloudRoots = new Set();     // cloud provider roots the last probe found unreadable
export const cloudProbedAt = Object.create(null); // cloud provider root -> ms of its last probe
export const scopeOff = new Set();              // volume ids switched off in the "Search in:" chips

// The mounted volumes as list_volumes last answered them.
export function setVolumes(volumes) {
  allDrives = volumes.filter((volume) => !volume.remote).map((volume) => volume.root);
  volsByRoot = Object.create(null);
  for (const volume of volumes) volsByRoot[volume.root] = volume;
}

// ---- the search
export let useAllocSizes = loadFlag('searchAllocSizes');  // sizes on disk rather than in the file
export let resultTotal = 0;        // rows of the result shown
export let sortState = null;       // {col, desc} of the user's column sort
export let sortSent = Promise.resolve();  // settles once the last sort_results sent has answered
export let contentActive = false;  // the list shows a content-search result
export let exList = [];            // the exclude list as the back end last answered it, in stored order

export const setUseAllocSizes = (on) => { useAllocSizes = on; };
export const setResultTotal = (total) => { resultTotal = total; };
export const setSortState = (sort) => { sortState = sort; };
export const setSortSent = (settled) => { sortSent = settled; };
export const setContentActive = (active) => { contentActive = active; };
export const setExList = (list) => { exList = list; };

// ---- the Disk Space view (the locations reset it when the location shown goes away)
export let spaceVol = null;
export let navStack = [];
export let currentListing = null;
export let tiles = [];
export let topMode = false;
export let mapMode = false;     // the view shows the map of a search result
export let mapById = null;      // frn -> node of the result tree
export let mapMeta = null;      // {files, bytes, query, where} of the map shown
export let navSeq = 0;          // the newest navigation
export let renderSeq = 0;       // the newest render
export let spaceGen = 0;        // the newest generation announced to the back end
export let spaceView = loadSetting('swSpaceView', 'treemap', ['treemap', 'sunburst']);
export let colorMode = loadSetting('swColorMode', 'size', ['size', 'age']);
export let labelMode = loadSetting('swLabelMode', 'callout', ['callout', 'side']);
export let tmPrev = new Map();  // tile key -> {x, y, w, h} of the last treemap layout
export let sbTree = null;       // folder tree of the folder shown
export let sbTreeFor = null;    // the listing the tree was fetched for
export let sbArcs = [];         // arcs of the last sunburst layout, in layout order
export let sbGeom = null;       // {cx, cy, hole, R, regionW, listW} of the last sunburst layout
export let sbPrev = new Map();  // arc key -> {a0, a1, r0, r1} of the last sunburst layout

export const setSpaceVol = (vol) => { spaceVol = vol; };
export const setNavStack = (trail) => { navStack = trail; };
export const setCurrentListing = (listing) => { currentListing = listing; };
export const setTiles = (laidOut) => { tiles = laidOut; };
export const setTopMode = (on) => { topMode = on; };
export const setMapMode = (on) => { mapMode = on; };
export const setMapById = (byId) => { mapById = byId; };
export const setMapMeta = (meta) => { mapMeta = meta; };
export const nextNavSeq = () => ++navSeq;
export const nextRenderSeq = () => ++renderSeq;
export const setSpaceGen = (gen) => { spaceGen = gen; };
export const setSpaceViewState = (view) => { spaceView = view; };
export const setColorModeState = (mode) => { colorMode = mode; };
export const setLabelModeState = (mode) => { labelMode = mode; };
export const setTmPrev = (prev) => { tmPrev = prev; };
export const setSbTree = (tree, listing) => {
  sbTree = tree;
  sbTreeFor = listing;
};
export const setSbArcs = (arcs) => { sbArcs = arcs; };
export const setSbGeom = (geom) => { sbGeom = geom; };
export const setSbPrev = (prev) => { sbPrev = prev; };

// ---- the keeper rules, as last stored (or loaded): roots, highest priority first, and the tie rule
export const keeperRules = {priority: [], tiebreak: 'newest'};
