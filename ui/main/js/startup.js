// Start-up: learn the platform and version, switch to the platform's wording, offer the Full
// Disk Access grant (macOS only), lay out the location cards, show the hidden folders, pick up
// the indexes restored from their caches, and on the very first run scan the first local volume.
//
// The markup carries the Linux wording; applyMacLabels replaces it when the back end reports
// macOS. Each start-up step waits for the reply of the one before; listeners are already in
// place, so events that arrive meanwhile are handled at once.

import {invoke} from './bridge.js';
import {IS_MAC, cardsByRoot, setPlatform, volCounts} from './state.js';
import {locLabel} from './helpers.js';
import {$, el, fill, setShown} from './dom.js';
import {FOOT_LEFT, applyStats, buildAddCard, makeCard, refreshVols, scanPath} from './locations.js';
import {renderExcludes} from './search_filters.js';

const FDA_BANNER = $('fdaBanner');

let fdaGranted = false;  // the last probe's answer
let fdaPoll = null;      // the repeating probe while access is missing

function applyMacLabels() {
  document.querySelector('#ctxmenu [data-act="reveal"]').textContent = 'Reveal in Finder';
  const openLoc = $('openLocBtn');
  openLoc.textContent = 'Open in Finder';
  openLoc.title = 'Open the current folder in Finder';
  $('cpDelete').textContent = 'Move to Trash…';
  $('cmOk').textContent = 'Move to Trash';
  $('allocExplain').textContent = $('allocExplain').textContent.replace('matching the file manager', 'matching Finder');
  $('sysToggle').title = 'Include results from macOS system areas: System, Library folders, hidden "." folders ' +
      '(.npm, .git, .cache...), node_modules, and the contents of app/package bundles (the apps themselves ' +
      'always show). These are always indexed - this only controls whether search shows them.';
}

function stopFdaPoll() {
  clearInterval(fdaPoll);
  fdaPoll = null;
}

// One probe. `afterGrant`: a grant seen now is news to the user, who is shown the granted form.
async function refreshFda(afterGrant) {
  const before = fdaGranted;
  let granted;
  try {
    granted = await invoke('full_disk_access');
  } catch (e) {
    return;
  }
  fdaGranted = granted === true;
  if (!fdaGranted) {
    setShown(FDA_BANNER, true);
    return;
  }
  stopFdaPoll();
  if (afterGrant && !before) {
    FDA_BANNER.classList.add('granted');
    fill($('fdaText'), el('b', null, 'Full Disk Access granted.'), ' Rescan to index everything that was blocked before.');
    setShown($('fdaOpen'), false);
    setShown($('fdaRestart'), false);
    $('fdaLater').textContent = 'Dismiss';
    setShown(FDA_BANNER, true);
  } else {
    setShown(FDA_BANNER, false);
  }
}

function initFda() {
  $('fdaOpen').addEventListener('click', () => {
    invoke('open_fda_settings').catch(() => {});
    fill($('fdaText'), 'In the Full Disk Access list, switch ', el('b', null, 'Seekwell'),
         ' (or the app that launched it) ON, then restart — macOS applies the change when the app relaunches.');
    setShown($('fdaRestart'), true);
  });
  $('fdaRestart').addEventListener('click', () => {
    invoke('restart_app').catch(() => {});
  });
  $('fdaLater').addEventListener('click', () => {
    setShown(FDA_BANNER, false);
    stopFdaPoll();
  });
  refreshFda(false).then(() => {
    if (!fdaGranted) {
      fdaPoll = setInterval(() => {
        if (!fdaGranted) refreshFda(true);
      }, 2000);
    }
  });
  // "Later" stops the poll but not this: the banner returns at the next focus while access is missing.
  window.addEventListener('focus', () => {
    if (!fdaGranted) refreshFda(true);
  });
}

async function init() {
  const platform = await invoke('platform_info');
  setPlatform(platform.sep, platform.os === 'macos');
  $('footVersion').textContent = 'Seekwell ' + platform.version;
  if (IS_MAC) applyMacLabels();

  await invoke('is_elevated');  // always true here; elevation is another platform's concept
  if (IS_MAC) initFda();

  const volumes = await refreshVols();
  // A share mounted or a disk ejected while the window was in the background relabels its card.
  window.addEventListener('focus', () => {
    refreshVols().catch(() => {});
  });
  const local = volumes.filter((volume) => !volume.remote);
  for (const volume of local) {
    const card = makeCard(volume.root, volume.label, locLabel(volume.root));
    card.scanAction = () => scanPath(volume.root, card);
  }
  buildAddCard(volumes);

  renderExcludes(await invoke('list_excludes'));

  const indexed = await invoke('list_indexed');
  for (const stats of indexed) applyStats(stats);

  const cached = await invoke('has_caches');
  if (cached && Object.keys(volCounts).length === 0) FOOT_LEFT.textContent = 'Restoring cached indexes...';
  if (!cached && indexed.length === 0 && local.length > 0) {
    const first = local[0].root;
    scanPath(first, cardsByRoot[first], 'First run — scanning automatically...');
  }
}

init();
