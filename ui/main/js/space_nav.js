// Navigation of the Disk Space view: which location is open, the trail of folders down to the
// one shown, the listing requests, and the render step that hands the listing to the map.
//
// Three counters keep late answers from showing: only the newest navigation (`navSeq`) may apply
// its listing, only the newest render (`renderSeq`) may draw, and every navigation announces a
// new generation (`spaceGen`) with set_space_gen before it asks, so the back end abandons older
// listings and trees ("superseded") instead of making the new one queue behind them. The listing
// carries the generation it announced, so it is never abandoned on account of its own number.
//
// The back end's crumbs are authoritative for the trail; in map mode, which has none, the page
// keeps the trail itself (drill pushes, a crumb cuts, up pops).

const SPACE_VIEW = $('view-space');
const CRUMBS = $('crumbs');
const SPACE_META = $('spaceMeta');
const SPACE_BUSY = $('spaceBusy');
const UP_BTN = $('upBtn');
const VOL_SEL = $('spaceVolSel');
const TOP_BTN = $('topBtn');

let mapMode = false;
let navSeq = 0;
let spaceGen = 0;
let renderSeq = 0;
let spaceView = loadSetting('swSpaceView', 'treemap', ['treemap', 'sunburst']);
let colorMode = loadSetting('swColorMode', 'size', ['size', 'age']);
let labelMode = loadSetting('swLabelMode', 'callout', ['callout', 'side']);

function setSpaceBusy(on) {
  SPACE_BUSY.classList.toggle('on', on);
}

const errorText = (error) => (error instanceof Error ? error.message : String(error));

function openVol(vol, root) {
  leaveResultMap();
  spaceVol = vol;
  renderSpaceVolSel();
  navStack = [{frn: null, label: root}];
  navigate(null);
}

function renderSpaceVolSel() {
  const ids = Object.keys(volCounts).map(Number);
  setShown(VOL_SEL, ids.length >= 2);
  if (ids.length < 2) return;
  VOL_SEL.replaceChildren(...ids.map((id) => {
    const option = el('option', null, labelForVol(id));
    option.value = String(id);
    option.selected = id === spaceVol;
    return option;
  }));
}

VOL_SEL.addEventListener('change', () => {
  const vol = Number(VOL_SEL.value);
  if (vol !== spaceVol && volRoots[vol] != null) openVol(vol, volRoots[vol]);
});

function listingRequest(frn, gen) {
  return invoke('list_dir', {vol: spaceVol, frn, ...reclaimParams(), byAge: colorMode === 'age', gen});
}

async function navigate(frn) {
  const seq = ++navSeq;
  endTopMode();
  let listing;
  if (mapMode) {
    listing = mapListing(frn);
  } else {
    const gen = ++spaceGen;
    invoke('set_space_gen', {gen}).catch(() => {});
    if (reclaimActive() || colorMode === 'age') setSpaceBusy(true);
    try {
      listing = await listingRequest(frn, gen);
    } catch (error) {
      // A superseded listing belongs to a navigation that a newer one replaced: that one owns
      // the screen and the busy pill. Any other failure ends this navigation visibly.
      const message = errorText(error);
      if (seq === navSeq && message !== 'superseded') showNavFailure(message);
      return;
    }
  }
  if (seq !== navSeq) return;
  if (!mapMode && listing.crumbs) navStack = listing.crumbs.map((crumb) => ({frn: crumb.frn, label: crumb.name}));
  showListing(listing);
}

function showNavFailure(message) {
  setSpaceBusy(false);
  fill(SPACE_META, coloured('bad', message));
}

function showListing(listing) {
  currentListing = listing;
  $('reclaimMeta').textContent = !mapMode && reclaimActive() ? human(listing.total) + ' reclaimable here' : '';
  renderCrumbs();
  const {display, base, meta} = buildDisplay(listing, mapMode ? mapMeta : null);
  fill(SPACE_META, ...meta.map((part) => (typeof part === 'string' ? part : spanIn(part.colour, part.text))));
  listing.display = display;
  renderChildren(display, base, listing.path);
  renderSpace();
}

function spanIn(colour, text) {
  const span = el('span', null, text);
  span.style.color = colour;
  return span;
}

function renderCrumbs() {
  CRUMBS.replaceChildren();
  navStack.forEach((step, i) => {
    if (i > 0 && !navStack[i - 1].label.endsWith(SEP)) CRUMBS.append(el('span', 'sep', SEP));
    const crumb = el('span', 'crumb', step.label);
    crumb.title = 'Go to this level';
    crumb.addEventListener('click', () => {
      navStack = navStack.slice(0, i + 1);
      navigate(step.frn);
    });
    CRUMBS.append(crumb);
  });
  UP_BTN.disabled = navStack.length <= 1;
}

function drill(item) {
  navStack.push({frn: item.frn, label: item.name});
  navigate(item.frn);
}

function goUp() {
  if (navStack.length <= 1) return;
  navStack.pop();
  navigate(navStack[navStack.length - 1].frn);
}

// Draws the map of the current listing: the sunburst when chosen (its tree fetched first), else
// the treemap. A tree that can't be had for any reason but a newer render switches the view to
// the treemap for good.
async function renderSpace() {
  if (!currentListing) return;
  const seq = ++renderSeq;
  if (spaceView === 'sunburst') {
    try {
      await fetchTree();
      if (seq !== renderSeq || spaceView !== 'sunburst') return;
      drawSunburst();
      setSpaceBusy(false);
      return;
    } catch (error) {
      if (errorText(error).includes('superseded')) return;
      setSpaceView('treemap', false);
    }
  }
  if (seq !== renderSeq) return;
  drawTreemap();
  setSpaceBusy(false);
}

// Go-to box and "Show in Disk Space": the location and folder of a typed path.
async function jumpToFolder(path) {
  let found;
  try {
    found = await invoke('locate_path', {path});
  } catch (error) {
    flagGoto(errorText(error));
    return;
  }
  const [vol, frn] = found;
  if (frn !== null && !(await isFolder(vol, frn))) {
    flagGoto('that path is a file, not a folder');
    return;
  }
  // Switch first, then reveal the tab: its render then draws the new location's listing once,
  // instead of drawing the old one and fetching a tree for nothing.
  leaveResultMap();
  spaceVol = vol;
  renderSpaceVolSel();
  navStack = [{frn: null, label: volRoots[vol] ?? ''}];
  currentListing = null;
  SPACE_TAB.click();
  navigate(frn);
}

// locate_path also matches files, whose listing would be an empty folder. A folder with
// entries is one; an entry without any is looked up in its parent's listing.
async function isFolder(vol, frn) {
  try {
    const listing = await invoke('list_dir', {vol, frn});
    const chain = listing.crumbs;
    if (listing.items.length > 0 || chain.length < 2) return true;
    const parent = await invoke('list_dir', {vol, frn: chain[chain.length - 2].frn});
    const entry = parent.items.find((item) => item.frn === frn);
    return !entry || entry.is_dir;
  } catch (error) {
    return true;  // the navigation itself reports what went wrong
  }
}
