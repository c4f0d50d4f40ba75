// Stand-ins for the Search, Disk Space and Duplicates views, which are not built yet. The
// location cards, the tabs and the start-up already call these functions; each stand-in keeps
// only the state its callers rely on and draws nothing. The views replace this file's parts
// with their real code under the same names.

// Search runner: the one pending run, and whether it is a typed search waiting for the end of
// the typing pause (true) or a silent refresh (false).
let debounceTimer = null;
let debounceTyped = false;

function runSearch(background) {}

// Live index changes refresh the result list once the indexes have been quiet for a second; a
// typed search already waiting shows the current index when it runs, so it stays armed.
function armSilentRefresh() {
  if (debounceTimer !== null && debounceTyped) return;
  clearTimeout(debounceTimer);
  debounceTyped = false;
  debounceTimer = setTimeout(() => {
    debounceTimer = null;
    runSearch(true);
  }, 1000);
}

// Disk Space view.
function openVol(vol, root) {
  spaceVol = vol;
  navStack = [{frn: null, label: root}];
}

function renderSpace() {}

function renderSpaceVolSel() {}

function navigate(frn) {}

// Hidden-folder chips of the Search view.
function renderExcludes(list) {}
