// Which Collector entries may go to the Trash now: a copy goes only when a file of the same
// content stays outside the Trash, so no cleanup costs the last copy of anything.
//
// An entry carries where it came from (`origin`):
// - none: the user picked it by hand (context menu, search selection); it always goes.
// - {kind: 'dupes', copies}: a copy checked in the Duplicates view; `copies` are the paths of its
//   group. It goes when one of them has the same content hash and stays: it is not in the batch
//   and no folder of the batch holds it. A copy that could not be read has no hash and stays,
//   unless it is simply not there any more (nothing to lose: the Trash reports it gone).
// - {kind: 'audit', folder, names}: a file, or the audited folder itself, that the folder audit
//   found covered elsewhere; `names` are the lower-case names of the files it vouches for. The
//   audit does not say where the copies lie, only that each has the same name elsewhere, so the
//   entry stays when the batch holds, outside that folder, a file of one of those names or a
//   folder that may hold one. The audited folder itself also carries `skipped`, the dot files the
//   user accepted as left unchecked, for the back end's check at the move.
//
// The entries are judged in insertion order against what still goes, and one that must stay
// leaves the batch at once: of two identical copies checked together, the first stays and the
// second then goes.

import {baseName, isWithin, parentPath} from './paths.js';

const HELD_UNREAD = 'could not be read, so no identical copy is confirmed';
const HELD_NO_COPY = 'no identical copy would stay outside the Trash';
const HELD_AUDIT = 'its copy elsewhere may go in this batch too';
export const HELD_AUDIT_STALE = 'audited again, it no longer has a verified copy elsewhere';

// The lower-case name that an audit's `names` would hold for `path`.
export function foldedName(path) {
  return baseName(path).toLowerCase();
}

// `path` goes with the batch: it is in it, or below one of its folders.
export function goesWith(path, going) {
  for (let folder = path; folder !== ''; folder = parentPath(folder)) {
    if (going.has(folder)) return true;
  }
  return false;
}

// Why a copy from the Duplicates view must stay, or null when it may go.
function dupeCopyHeld(path, copies, going, contentOf) {
  const own = contentOf(path);
  if (!own || !own.hash) return own && own.error && own.error.startsWith('file not found') ? null : HELD_UNREAD;
  const stays = copies.some((copy) => copy !== path && contentOf(copy)?.hash === own.hash && !goesWith(copy, going));
  return stays ? null : HELD_NO_COPY;
}

// Why an entry the audit vouched for must stay, or null. `byName` maps a lower-case name to the
// batch's paths of that name, `folders` lists the batch's folders.
function auditedHeld(path, origin, going, byName, folders) {
  const mayHoldCopy = (other) => going.has(other) && other !== path &&
      !isWithin(other, origin.folder) && !isWithin(origin.folder, other);
  if (folders.some(mayHoldCopy)) return HELD_AUDIT;
  for (const name of origin.names) if ((byName.get(name) || []).some(mayHoldCopy)) return HELD_AUDIT;
  return null;
}

// `entries`: a Map of path -> {is_dir, origin}, in insertion order; `contentOf(path)` answers
// {hash} or {error} as verification found it, or nothing. Answers a Map of the entries that must
// stay, path -> the reason in words. `already` holds entries known to stay before any is judged.
export function heldBack(entries, contentOf, already = new Map()) {
  const held = new Map(already);
  const going = new Set([...entries.keys()].filter((path) => !held.has(path)));
  const byName = new Map();
  const folders = [];
  for (const [path, entry] of entries) {
    if (entry.is_dir) folders.push(path);
    const name = foldedName(path);
    if (!byName.has(name)) byName.set(name, []);
    byName.get(name).push(path);
  }
  for (const [path, entry] of entries) {
    if (held.has(path)) continue;
    const origin = entry.origin;
    let reason = null;
    if (origin?.kind === 'dupes') reason = dupeCopyHeld(path, origin.copies, going, contentOf);
    else if (origin?.kind === 'audit') reason = auditedHeld(path, origin, going, byName, folders);
    if (reason === null) continue;
    going.delete(path);
    held.set(path, reason);
  }
  return held;
}
