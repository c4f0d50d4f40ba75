// Shared helpers of the main page: numbers, counted nouns, dates and durations for people, names
// cut to a length, names of locations, and the cloud-offline probe (sizes are size_text.js's, the
// path rules paths.js's).
//
// None of them touches the document when this module loads, and none of them fails: input they
// don't recognise gives an empty text (fmtDate, serverOf) or null (cloudRootOf). They read the
// page-wide state (volsByRoot, cardsByRoot, volRoots, the cloud probe's records) only when
// called, so the page's start-up may change that state at any time.

import {invoke} from './bridge.js';
import {cardsByRoot, cloudProbedAt, offlineCloudRoots, volRoots, volsByRoot} from './state.js';

const NUMBER_FORMAT = new Intl.NumberFormat('en-GB', {maximumFractionDigits: 3});
const CLOUD_PLACES = ['/Library/CloudStorage/', '/Library/Mobile Documents/'];
const CLOUD_PROBE_INTERVAL_MS = 8000;

export function fmt(n) {
  return NUMBER_FORMAT.format(n);
}

function pad2(n) {
  return String(n).padStart(2, '0');
}

// Local date and time "2025-03-07 09:05"; empty for 0, a negative or a missing time.
export function fmtDate(ms) {
  if (!(ms > 0)) return '';
  const d = new Date(ms);
  return d.getFullYear() + '-' + pad2(d.getMonth() + 1) + '-' + pad2(d.getDate()) + ' ' +
         pad2(d.getHours()) + ':' + pad2(d.getMinutes());
}

// A count and the noun that agrees with it: "1 match", "2 matches", "1,204 files".
export function counted(n, one, many = one + 's') {
  return fmt(n) + ' ' + (n === 1 ? one : many);
}

export function fmtEta(seconds) {
  if (seconds < 90) return seconds + ' s';
  if (seconds < 5400) return Math.round(seconds / 60) + ' min';
  return (seconds / 3600).toFixed(1) + ' h';
}

// `name` cut to at most `max` characters, the last of them "…".
export const cutName = (name, max) => (name.length > max ? name.slice(0, max - 1) + '…' : name);

// The host of a mount source such as "//user@nas._smb._tcp.local/share" ("nas"); empty unless
// the source starts with two slashes (backslashes count as slashes).
function serverOf(source) {
  const text = String(source == null ? '' : source).replace(/\\/g, '/');
  if (!text.startsWith('//')) return '';
  let host = text.slice(2).split('/')[0];
  host = host.slice(host.lastIndexOf('@') + 1);
  return host.replace(/\._smb\._tcp\.local\.?$/i, '').replace(/\.local\.?$/i, '');
}

// Where Linux mounts disks and shares (udisks under /media and /run/media, by hand under /mnt).
// A location below one of them whose volume is not in the list is not connected right now.
const MOUNT_PREFIXES = ['/media/', '/run/media/', '/mnt/'];

export function underMountPrefix(root) {
  return MOUNT_PREFIXES.some((prefix) => root.startsWith(prefix));
}

// What kind of place a location is.
export function locLabel(root) {
  if (root === '/') return 'startup disk';
  const volume = volsByRoot[root];
  if (volume) {
    if (!volume.remote) return 'local disk';
    const server = serverOf(volume.unc);
    return server ? 'network share · ' + server : 'network share';
  }
  if (underMountPrefix(root) || root.startsWith('//')) {
    return 'not connected';  // restored from its cache while its volume isn't mounted
  }
  return 'folder';
}

// The cloud provider folder a path lies in: the path up to and including the folder right below
// the last "/Library/CloudStorage/" or "/Library/Mobile Documents/" in it; null outside them.
export function cloudRootOf(path) {
  if (typeof path !== 'string') return null;
  let best = null;
  let bestAt = -1;
  for (const place of CLOUD_PLACES) {
    for (let at = path.indexOf(place); at !== -1; at = path.indexOf(place, at + 1)) {
      const start = at + place.length;
      const slash = path.indexOf('/', start);
      const end = slash === -1 ? path.length : slash;
      if (end > start && at > bestAt) {
        bestAt = at;
        best = path.slice(0, end);
      }
    }
  }
  return best;
}

export function labelForRoot(root) {
  const card = cardsByRoot[root];
  const title = card ? card.title.textContent : '';
  return title ? title : root;
}

export function labelForVol(vol) {
  return vol in volRoots ? labelForRoot(volRoots[vol]) : String(vol);
}

// Probes the given provider roots that were not probed in the last 8000 ms and updates
// offlineCloudRoots; answers whether that set changed. The probe time is recorded before asking,
// so a probe that fails is not repeated sooner either, and two probes running at once never ask
// for the same root.
export async function refreshCloudOffline(roots) {
  const now = Date.now();
  const due = [...new Set(roots)].filter(
      (root) => root && now - (cloudProbedAt[root] || 0) > CLOUD_PROBE_INTERVAL_MS);
  if (due.length === 0) return false;
  for (const root of due) cloudProbedAt[root] = now;
  let offline;
  try {
    offline = new Set(await invoke('cloud_offline', {roots: due}));
  } catch (e) {
    return false;
  }
  let changed = false;
  for (const root of due) {
    if (offline.has(root) && !offlineCloudRoots.has(root)) {
      offlineCloudRoots.add(root);
      changed = true;
    } else if (!offline.has(root) && offlineCloudRoots.delete(root)) {
      changed = true;
    }
  }
  return changed;
}
