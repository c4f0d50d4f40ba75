// The texts of the location cards and the footer, as pure functions of what the back end sends
// and the user types. No DOM: locations.js puts these texts on the page, always as text.

import {human} from './size_text.js';
import {counted, fmt, fmtEta, underMountPrefix} from './helpers.js';

// "COVERED|{root}|{path} is already searchable inside the {root} index. Rescan {root} to refresh
// it." The root is what lies between the first two "|"; the message must end by naming that same
// root, so a root that itself contains "|" (which would split it wrongly) is no covered message.
const COVERED_ERROR = /^COVERED\|([^|]+)\|([\s\S]*)$/;

// A scan's record, line 1: "1,234 files · 56 folders, 7.8 MB".
export function countsText(stats) {
  return counted(stats.files, 'file') + ' · ' + counted(stats.dirs, 'folder') + ', ' + human(stats.total_bytes);
}

// A scan's record, line 2, without the live marker (liveText).
export function timingText(stats) {
  if (stats.restored) return 'restored from cache in ' + fmt(stats.elapsed_ms) + ' ms (' + stats.method + ')';
  const rate = Math.round((stats.files + stats.dirs) / Math.max(stats.elapsed_ms, 1) * 1000);
  return fmt(stats.elapsed_ms) + ' ms (' + fmt(rate) + '/s, ' + stats.method + ')';
}

// The word under a location whose index could not be written to its cache file: it lives in
// memory only.
export function cacheErrorText(error) {
  return 'Not cached to disk (' + error + '): this location will be gone after a restart.';
}

// Why the live monitor of a location cannot follow some of its folders, by the reason the back
// end names.
const UNFOLLOWED_REASONS = {
  watch_limit: 'the system\'s limit of watched folders is reached — raise fs.inotify.max_user_watches',
  memory: 'the system has no memory left to watch more folders',
};

// Whether the monitor of a scan's record or an update follows only some of the folders.
export function followsSome(stats) {
  return stats.unfollowed > 0;
}

// The live marker: "● live", or the folders the monitor does not follow and why (their changes
// still come, late, when they are read again).
export function liveText(stats) {
  if (!followsSome(stats)) return '● live';
  const why = UNFOLLOWED_REASONS[stats.unfollowed_reason] || UNFOLLOWED_REASONS.watch_limit;
  return 'live, except ' + counted(stats.unfollowed, 'folder') + ': ' + why;
}

// Line 2 while the live monitor applies changes; `following` is the update, which tells the
// folders not followed.
export function liveUpdateText(changes, following = {}) {
  const applied = counted(changes, 'change') + ' applied';
  if (!followsSome(following)) return '● live — ' + applied;
  // An update that only tells a new count of folders not followed applies nothing.
  return changes ? liveText(following) + ' (' + applied + ')' : liveText(following);
}

// A "scan-progress" report: the line above the bar, and the bar's percent (null: no estimate,
// the bar slides). A percent above 100 (255) means none.
export function progressText(report) {
  const label = report.phase === 1 ? 'Building search index... ' + fmt(report.entries) + ' entries'
                                   : 'Scanning... ' + fmt(report.entries) + ' entries found';
  if (!(report.pct <= 100)) return {text: label, pct: null};
  const eta = report.eta_s != null ? ' · about ' + fmtEta(report.eta_s) + ' left' : '';
  return {text: label + ' (' + (report.est ? '~' : '') + report.pct + '%' + eta + ')', pct: report.pct};
}

// {root, message} of a covered-location error, or null for any other error text.
export function coveredError(text) {
  const match = COVERED_ERROR.exec(text);
  if (!match) return null;
  const [, root, message] = match;
  if (!message.endsWith(' index. Rescan ' + root + ' to refresh it.')) return null;
  return {root, message};
}

// A failed scan of a location whose disk or share is not mounted now: {warning, advice}; null
// for any other failure.
export function unmountedError(text, root) {
  if (!/no such file or directory|cannot access/i.test(text) || !underMountPrefix(root)) return null;
  return {
    warning: 'Not mounted right now.',
    advice: 'Reconnect this share in the file manager, then Rescan. Anything already indexed stays searchable.',
  };
}

// The location a typed, picked or chosen text names: trimmed, a trailing "/" cut unless the text
// is a single character (so "/" stays "/"); empty when it names none ("//"). A trailing "\" is a
// byte of the folder's name and stays.
export function locationPath(text) {
  const path = String(text).trim();
  return path.length > 1 ? path.replace(/\/+$/, '') : path;
}

// The footer's left text for the indexed locations' entry counts.
export function locationSummary(counts) {
  if (counts.length === 0) return 'Nothing scanned yet.';
  const total = counts.reduce((sum, count) => sum + count, 0);
  return counted(counts.length, 'location') + ' indexed — ' + fmt(total) + ' files + folders in memory';
}
