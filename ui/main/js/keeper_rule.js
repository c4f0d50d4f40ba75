// The keeper rule without the document: the stored rules, their effective order over the
// indexed locations, the rank of a copy's location, the copy a group keeps, and the rule in words.
//
// The stored list is reconciled with the indexed locations every time it is used (keeperOrder):
// stored roots that are indexed keep their order and spelling, roots indexed since join at the
// end, roots no longer indexed are skipped. Roots compare ignoring case. A copy is ranked by the
// deepest priority root that holds it, so a whole disk ("/") listed first does not hide the
// order of the folders inside it. Copies are records with a `file` ({path, mtime_ms}).

// As last stored (or loaded): roots, highest priority first, and the tie rule.
const keeperRules = {priority: [], tiebreak: 'newest'};

function keeperOrder() {
  const known = Object.values(volRoots);
  const knownLower = known.map((root) => root.toLowerCase());
  const listed = keeperRules.priority.filter((root) => knownLower.includes(root.toLowerCase()));
  const listedLower = listed.map((root) => root.toLowerCase());
  const rest = known.filter((root) => !listedLower.includes(root.toLowerCase()));
  return [...listed, ...rest];
}

// The position of the deepest root of `order` that holds the path; the length of the order when
// none does. A root holds a path that continues it after a separator (or that it ends with one).
function locRank(path, order) {
  const lower = path.toLowerCase();
  let rank = order.length;
  let depth = -1;
  order.forEach((root, i) => {
    const r = root.toLowerCase();
    const holds = lower.startsWith(r) && (r.endsWith(SEP) || lower.charAt(r.length) === SEP);
    if (holds && r.length > depth) {
      rank = i;
      depth = r.length;
    }
  });
  return rank;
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

// The tooltip of "Select by rule" once rules are loaded and a priority is stored.
function ruleTip(order) {
  let tip = 'The rule: keep the copy in ' + (order[0] ?? keeperRules.priority[0]);
  if (order.length > 1) tip += ' (then ' + order.slice(1).join(', ') + ')';
  return tip + '; same location → keep ' + (keeperRules.tiebreak || 'newest') + '. ' +
      'Damaged/unverified copies are never kept and never auto-selected. Change via "keeper rules".';
}
