// The keeper rule without the document: the stored rules, their effective order over the
// indexed locations, the rank of a copy's location, the copy a group keeps, and the rule in words.
//
// The stored list is reconciled with the indexed locations every time it is used (keeperOrder):
// stored roots that are indexed keep their order, each as the indexed root it stands for, roots
// indexed since join at the end, roots no longer indexed are skipped. A stored root stands for the
// indexed root of its exact spelling, else for the one indexed root of another case (helpers:
// exactFirst); the order lists that indexed root, since a copy's rank compares it byte for byte
// (a stored "/d/photos" for the indexed "/d/Photos" must hold "/d/Photos/x" before a broader
// root does). A copy is
// ranked by the first root in the user's order that holds it byte for byte, even when a later
// root lies deeper: the order is the user's to set, so a whole disk ("/") put first ranks every
// copy alike and the tie rule decides; only where no root holds it so does the first that holds
// it in lower case count. Copies are records with a `file` ({path, mtime_ms}).

import {keeperRules, volRoots} from './state.js';
import {exactFirst, isWithin, sameHow, withinHow} from './paths.js';

export function keeperOrder() {
  const known = Object.values(volRoots);
  const named = new Set();  // the indexed roots that a stored root stands for
  const listed = [];
  for (const root of keeperRules.priority) {
    const at = exactFirst(known, (indexed) => sameHow(indexed, root));
    if (at < 0 || named.has(known[at])) continue;
    named.add(known[at]);
    listed.push(known[at]);
  }
  return [...listed, ...known.filter((root) => !named.has(root))];
}

// The position of the first root of `order` that holds the path (helpers: isWithin), else of the
// first that holds it in lower case; the length of the order when none does.
function locRank(path, order) {
  const exact = order.findIndex((root) => isWithin(path, root));
  const rank = exact >= 0 ? exact : order.findIndex((root) => withinHow(path, root) === 'folded');
  return rank < 0 ? order.length : rank;
}

// Whether `rec` is a better keeper than `keeper` under the tie rule (strictly better only).
function betterByTie(rec, keeper, tiebreak) {
  const time = (r) => r.file.mtime_ms || 0;
  if (tiebreak === 'newest') return time(rec) > time(keeper);
  if (tiebreak === 'oldest') return time(rec) < time(keeper);
  return rec.file.path.length < keeper.file.path.length;
}

// The copy kept of `eligible` (at least one): the best location rank, then the tie rule; on a
// full tie the earlier copy.
function pickKeeper(eligible, order, tiebreak) {
  let keeper = eligible[0];
  let keeperRank = locRank(keeper.file.path, order);
  for (const rec of eligible.slice(1)) {
    const rank = locRank(rec.file.path, order);
    if (rank < keeperRank || (rank === keeperRank && betterByTie(rec, keeper, tiebreak))) {
      keeper = rec;
      keeperRank = rank;
    }
  }
  return keeper;
}

// The copies to check among a group's rows ({file, hash, managed}): in each set of two or more
// rows with the same content hash, every copy but the one kept by the location order and the tie
// rule. Only identical copies are ever checked: a row without a hash (unverified or unreadable)
// or with a hash of its own (unique) never is, nor is a store's copy, which is never kept either
// (its store may remove it), so every set keeps a free copy.
export function ruleChecks(rows, order, tiebreak) {
  const sets = new Map();  // hash -> the free rows that share it
  for (const rec of rows) {
    if (!rec.hash || rec.managed) continue;
    if (!sets.has(rec.hash)) sets.set(rec.hash, []);
    sets.get(rec.hash).push(rec);
  }
  const checks = new Set();
  for (const free of sets.values()) {
    const keeper = pickKeeper(free, order, tiebreak);
    for (const rec of free) if (rec !== keeper) checks.add(rec);
  }
  return checks;
}

// The tooltip of "Select by rule" once rules are loaded and a priority is stored.
export function ruleTip(order) {
  let tip = 'The rule: in every verified group, of each set of identical copies keep the one in ' + (order[0] ?? keeperRules.priority[0]);
  if (order.length > 1) tip += ' (then ' + order.slice(1).join(', ') + ')';
  return tip + '; same location → keep ' + (keeperRules.tiebreak || 'newest') + '; check the other identical copies. ' +
      'Unique, damaged and unverified copies are never checked. Change via "keeper rules".';
}
