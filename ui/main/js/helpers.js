// Shared helpers of the main page: numbers, counted nouns, sizes, dates and durations for people, the path
// rules, names cut to a length, names of locations, and the cloud-offline probe.
//
// None of them touches the document when this fragment loads, and none of them fails: input they
// don't recognise gives an empty text (fmtDate, serverOf) or null (cloudRootOf). They read the
// page-wide state (volsByRoot, cardsByRoot, volRoots, the cloud probe's records) only when
// called, so the page's start-up may change that state at any time.

const NUMBER_FORMAT = new Intl.NumberFormat('en-GB', {maximumFractionDigits: 3});
const SIZE_UNITS = ['B', 'KB', 'MB', 'GB', 'TB'];
const CLOUD_PLACES = ['/Library/CloudStorage/', '/Library/Mobile Documents/'];
const CLOUD_PROBE_INTERVAL_MS = 8000;

function fmt(n) {
  return NUMBER_FORMAT.format(n);
}

function pad2(n) {
  return String(n).padStart(2, '0');
}

// Local date and time "2025-03-07 09:05"; empty for 0, a negative or a missing time.
function fmtDate(ms) {
  if (!(ms > 0)) return '';
  const d = new Date(ms);
  return d.getFullYear() + '-' + pad2(d.getMonth() + 1) + '-' + pad2(d.getDate()) + ' ' +
         pad2(d.getHours()) + ':' + pad2(d.getMinutes());
}

// 1024-based units; the unit is chosen before rounding, so 1,048,575 bytes read "1024.0 KB".
function human(bytes) {
  let value = Number(bytes) || 0;
  let unit = 0;
  while (value >= 1024 && unit < SIZE_UNITS.length - 1) {
    value /= 1024;
    unit++;
  }
  return (unit === 0 ? String(value) : value.toFixed(1)) + ' ' + SIZE_UNITS[unit];
}

// A count and the noun that agrees with it: "1 match", "2 matches", "1,204 files".
function counted(n, one, many = one + 's') {
  return fmt(n) + ' ' + (n === 1 ? one : many);
}

function fmtEta(seconds) {
  if (seconds < 90) return seconds + ' s';
  if (seconds < 5400) return Math.round(seconds / 60) + ' min';
  return (seconds / 3600).toFixed(1) + ' h';
}

// ---- paths, as the back end spells them: "/" is the only separator and "\" an ordinary byte of
// a name, so "a\b.txt" is one name, never the folder "a" with "b.txt" in it. Where a folder or
// name is matched ignoring case, an exact match wins and one in lower case is only the fallback.

// The names of `path`, without the empty ones that "//" or a trailing "/" leave.
function pathNames(path) {
  return path.split('/').filter((name) => name !== '');
}

// The folder that the first `count` names of `path` spell ("/" for none).
function leadingFolder(path, count) {
  return '/' + pathNames(path).slice(0, count).join('/');
}

// The last name of `path`; empty when it has none ("/").
function baseName(path) {
  return pathNames(path).pop() ?? '';
}

// The folder that holds `path`: "/" for "/a"; empty for "/" and for a path without a "/".
function parentPath(path) {
  const at = path.lastIndexOf('/');
  if (at < 0 || path === '/') return '';
  return at === 0 ? '/' : path.slice(0, at);
}

function joinPath(folder, name) {
  return folder.endsWith('/') ? folder + name : folder + '/' + name;
}

// `path` is `folder` or lies below it, byte for byte.
function isWithin(path, folder) {
  return path === folder || path.startsWith(folder.endsWith('/') ? folder : folder + '/');
}

// How `path` lies in `folder` (or is it): 'exact' byte for byte, 'folded' only in lower case, else
// null.
function withinHow(path, folder) {
  if (isWithin(path, folder)) return 'exact';
  return isWithin(path.toLowerCase(), folder.toLowerCase()) ? 'folded' : null;
}

// The position in `candidates` of the one that `how(candidate)` finds: the first 'exact' one,
// else the only 'folded' one; -1 when none is found, or when several fold alike and none is
// exact (no guess).
function exactFirst(candidates, how) {
  let folded = -1;
  let ties = 0;
  for (let i = 0; i < candidates.length; i++) {
    const found = how(candidates[i]);
    if (found === 'exact') return i;
    if (found === 'folded' && ties++ === 0) folded = i;
  }
  return ties === 1 ? folded : -1;
}

// Whether two names or paths are the same, byte for byte ('exact') or in lower case ('folded').
function sameHow(a, b) {
  if (a === b) return 'exact';
  return a.toLowerCase() === b.toLowerCase() ? 'folded' : null;
}

// `name` cut to at most `max` characters, the last of them "…".
const cutName = (name, max) => (name.length > max ? name.slice(0, max - 1) + '…' : name);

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

function underMountPrefix(root) {
  return MOUNT_PREFIXES.some((prefix) => root.startsWith(prefix));
}

// What kind of place a location is.
function locLabel(root) {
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
function cloudRootOf(path) {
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

function labelForRoot(root) {
  const card = cardsByRoot[root];
  const title = card ? card.title.textContent : '';
  return title ? title : root;
}

function labelForVol(vol) {
  return vol in volRoots ? labelForRoot(volRoots[vol]) : String(vol);
}

// Probes the given provider roots that were not probed in the last 8000 ms and updates
// offlineCloudRoots; answers whether that set changed. The probe time is recorded before asking,
// so a probe that fails is not repeated sooner either, and two probes running at once never ask
// for the same root.
async function refreshCloudOffline(roots) {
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
