// Update check and install: a quiet check shortly after load and then about every six hours, each
// delay drawn at random so that installations started together drift apart; a found update opens
// the banner (unless the user chose "Later" in this cycle) and stays offered in the settings
// panel. Nothing installs unless the user asks. A build that names no update server says so in
// the settings panel at its first check and asks nothing after that.
//
// While an install runs no check starts, and the answer of a check already outstanding changes
// nothing, so no control comes back on during the install and a second one can't start.

import {invoke} from './bridge.js';
import {$, coloured, fill, setShown} from './dom.js';
import {COG_BTN, SETTINGS_PANEL, placeSettingsPanel} from './search_filters.js';

const UPDATE_BANNER = $('updateBanner');
const UPDATE_BANNER_TEXT = $('updateBannerText');
const UPDATE_NOW = $('updateNow');
const UPDATE_LATER = $('updateLater');
const UPDATE_BTN = $('updateBtn');
const UPDATE_META = $('updateMeta');

const STARTUP_DELAY_BASE_MS = 8000;
const STARTUP_DELAY_JITTER_MS = 60000;
const POLL_INTERVAL_BASE_MS = 21600000;
const POLL_INTERVAL_JITTER_MS = 1800000;

// The back end's answer for a build without an update server.
const NOT_SET_UP = 'updates are not set up for this build';

let pendingUpdate = null;
let installing = false;
let updateDeferred = false;
let updatesOff = false;  // this build has no update server

// [base, base + jitter)
const jitteredUp = (base, jitter) => base + Math.floor(Math.random() * jitter);
// [base - jitter, base + jitter)
const jittered = (base, jitter) => base + Math.floor((2 * Math.random() - 1) * jitter);

function showOffer(info) {
  pendingUpdate = info.version;
  fill(UPDATE_META, coloured('good', 'v' + info.version + ' available'), ' (you have v' + info.current + ')');
  UPDATE_BTN.textContent = 'Update to v' + info.version + ' & restart';
  COG_BTN.classList.add('has-update');
  if (updateDeferred) return;
  UPDATE_BANNER_TEXT.textContent = 'Seekwell ' + info.version + ' is available — you have ' + info.current + '.';
  UPDATE_NOW.textContent = 'Restart & Install';
  UPDATE_NOW.disabled = false;
  UPDATE_LATER.disabled = false;
  setShown(UPDATE_BANNER, true);
  if (SETTINGS_PANEL.classList.contains('open')) placeSettingsPanel();  // the banner moved its button down
}

// A build that names no update server asks nobody: the settings panel says so, and no check runs again.
function showNotSetUp() {
  updatesOff = true;
  UPDATE_META.textContent = 'Updates are not set up for this build.';
  UPDATE_BTN.disabled = true;
}

async function doCheckUpdate(quiet) {
  if (installing || updatesOff) return;
  if (!quiet) {
    UPDATE_BTN.disabled = true;
    UPDATE_META.textContent = 'Checking…';
  }
  try {
    const info = await invoke('check_update');
    if (installing) return;
    if (info) showOffer(info);
    else if (!quiet) UPDATE_META.textContent = 'You’re on the latest version.';
  } catch (message) {
    if (installing) return;
    if (message === NOT_SET_UP) {
      showNotSetUp();
      return;
    }
    if (!quiet) UPDATE_META.textContent = 'Could not check: ' + message;
  }
  UPDATE_BTN.disabled = false;
}

function setInstallControls(enabled) {
  UPDATE_BTN.disabled = !enabled;
  UPDATE_NOW.disabled = !enabled;
  UPDATE_LATER.disabled = !enabled;
}

// `report` shows one line where the user asked from (the banner or the settings panel).
async function runInstall(report) {
  installing = true;
  setInstallControls(false);
  report('Downloading Seekwell ' + pendingUpdate + '…');
  try {
    await invoke('install_update');  // on success the program restarts, and this page with it
  } catch (message) {
    installing = false;
    setInstallControls(true);
    report('Update failed: ' + message);
  }
}

function scheduleNextCheck() {
  setTimeout(async () => {
    updateDeferred = false;
    await doCheckUpdate(true);
    if (!updatesOff) scheduleNextCheck();
  }, jittered(POLL_INTERVAL_BASE_MS, POLL_INTERVAL_JITTER_MS));
}

UPDATE_NOW.addEventListener('click', () => runInstall((text) => { UPDATE_BANNER_TEXT.textContent = text; }));
UPDATE_LATER.addEventListener('click', () => {
  updateDeferred = true;
  setShown(UPDATE_BANNER, false);
});
UPDATE_BTN.addEventListener('click', () => {
  if (pendingUpdate === null) doCheckUpdate(false);
  else runInstall((text) => { UPDATE_META.textContent = text; });
});

setTimeout(() => doCheckUpdate(true), jitteredUp(STARTUP_DELAY_BASE_MS, STARTUP_DELAY_JITTER_MS));
scheduleNextCheck();
