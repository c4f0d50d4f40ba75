// Texts of the Search view's summary line (no DOM): "1,204 matches (3.2 GB in files) in 4.7 ms ·
// searched <locations> · system hidden · not indexed: <disks> · name order", and after a content
// search '12 files containing "phrase" · scanned 3,400 in 2.3 s', with the content box's own line.
//
// The line comes with a key of everything it shows except the time, so that a silent refresh
// that changes nothing visible can leave the text, and with it the width of the search row, alone.

import {allDrives, volRoots} from './state.js';
import {human} from './size_text.js';
import {counted, fmt, labelForRoot} from './helpers.js';

const SCOPE_TEXT_MAX = 46;  // longer lists of location names read "<n> locations"

// The friendly names of the searched roots, or their number when the names don't fit.
function scopeText(roots) {
  const text = roots.map(labelForRoot).join(', ');
  return text.length > SCOPE_TEXT_MAX ? roots.length + ' locations' : text;
}

// Local disks that are not the root of any indexed location, whatever the scope chips say.
function notIndexedDrives() {
  const indexed = new Set(Object.values(volRoots));
  return allDrives.filter((root) => !indexed.has(root)).map(labelForRoot);
}

// {text, key} of the summary line for a `search` reply.
export function searchSummary(reply, systemShown) {
  const scope = scopeText(reply.roots || []);
  const missing = notIndexedDrives();
  let text = counted(reply.total, 'match', 'matches');
  if (reply.bytes > 0) text += ' (' + human(reply.bytes) + ' in files)';
  text += ' in ' + Number(reply.elapsed_ms).toFixed(1) + ' ms';
  text += ' · searched ' + scope;
  if (!systemShown) text += ' · system hidden';
  if (missing.length > 0) text += ' · not indexed: ' + missing.join(', ');
  if (!reply.sorted) text += ' · name order';
  const key = [reply.total, reply.bytes, scope, String(systemShown), missing.join(','), reply.sorted].join('|');
  return {text, key};
}

// The line for a `content_search` reply, with the skipped counts when not 0.
export function contentSummary(reply, phrase) {
  let text = counted(reply.total, 'file') + ' containing "' + phrase + '"' +
    ' · scanned ' + fmt(reply.scanned) + ' in ' + (reply.elapsed_ms / 1000).toFixed(1) + ' s';
  if (reply.skipped) text += ' · ' + fmt(reply.skipped) + ' skipped (>100 MB)';
  if (reply.skipped_cloud) text += ' · ' + fmt(reply.skipped_cloud) + ' online-only (content in the cloud, not on this PC)';
  return text;
}

// What the content box says once a scan is done: the way back to the name matches, then the
// files that could not be read, each reason in the back end's words (' · 2 files could not be
// read: <reason>'), too long for the summary line, which cuts what does not fit.
export function contentDoneText(reply) {
  let text = 'done — ✕ Clear to get the name matches back';
  for (const unread of reply.unread || []) text += ' · ' + counted(unread.files, 'file') + ' could not be read: ' + unread.reason;
  return text;
}
