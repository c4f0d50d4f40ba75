// Texts of the Search view's summary line (no DOM): "1,204 matches (3.2 GB in files) in 4.7 ms ·
// searched <locations> · system hidden · not indexed: <disks> · name order".
//
// The line comes with a key of everything it shows except the time, so that a silent refresh
// that changes nothing visible can leave the text, and with it the width of the search row, alone.

import {allDrives, volRoots} from './state.js';
import {human} from './size_text.js';
import {counted, labelForRoot} from './helpers.js';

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
