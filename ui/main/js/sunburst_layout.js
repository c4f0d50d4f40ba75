// Sunburst geometry: three rings around a hub, each entry a wedge whose angle is its share of
// the folder, plus the free-space and hidden-space wedges of a location root in the innermost
// ring; the hover path and the hit test. No DOM.
//
// Angles are radians, 0 pointing right and growing clockwise on screen; the wheel starts at
// 12 o'clock (-π/2), so every layout angle lies in [-π/2, 3π/2). Wedges thinner than 0.002 rad
// are dropped with their subtrees and leave a gap, as does what the back end summed into a
// node's `truncated`; only visible wedges cost drawing time.

import {currentListing, labelMode, sbArcs, sbGeom, sbTree, setSbGeom} from './state.js';
import {joinPath} from './paths.js';

export const TAU = 2 * Math.PI;
const SB_START = -Math.PI / 2;
const SB_RINGS = 3;
const SB_MIN_SPAN = 0.002;
// The eight largest top-level wedges get a hue each; the rest share one muted colour, so the
// wheel reads as a few big things plus a quiet remainder.
const SB_HUES = [210, 155, 30, 275, 355, 95, 325, 50];

// The wheel's measures on a W × H canvas; `side` reserves room for the side list.
function sunburstGeometry(W, H, side) {
  const listW = side ? Math.min(360, Math.max(210, 0.4 * W)) : 0;
  const regionW = W - listW;
  const R = Math.min(regionW, H) / 2 - 10;
  const hole = Math.max(40, 0.28 * R);
  return {cx: regionW / 2, cy: H / 2, hole, R, regionW, listW, ringW: (R - hole) / SB_RINGS};
}

// Lays out the children of `node` over [a0, a1]; a child's path is its own `path` when it has
// one (the largest files, which lie in many folders), else its name below `parentPath`.
function layoutChildren(arcs, geom, node, parentPath, a0, a1, depth, colour) {
  let angle = a0;
  node.children.forEach((child, i) => {
    const s = ((a1 - a0) * child.size) / Math.max(node.size, 1);
    if (s >= SB_MIN_SPAN) {
      const {hue, sat} = depth > 0 ? colour : i < SB_HUES.length ? {hue: SB_HUES[i], sat: 50} : {hue: 215, sat: 16};
      const path = child.path ?? joinPath(parentPath, child.name);
      arcs.push({
        key: child.frn != null ? 'f' + child.frn : 'p' + path, frn: child.frn, name: child.name, is_dir: child.is_dir, size: child.size,
        mtime: child.mtime_ms, a0: angle, a1: angle + s,
        r0: geom.hole + depth * geom.ringW, r1: geom.hole + (depth + 1) * geom.ringW,
        hue, sat, depth, path,
      });
      if (child.is_dir && child.children && child.children.length && depth < SB_RINGS - 1) {
        layoutChildren(arcs, geom, child, path, angle, angle + s, depth + 1, {hue, sat});
      }
    }
    angle += s;
  });
}

// Arcs of `tree` on a W × H canvas; `pseudo` are the free-space and hidden-space display
// entries (only at the root of a file system without filters), drawn after the tree's span:
// what the tree's children leave of it (the sum of the entries beyond the largest, the slivers
// too thin to draw) stays a gap before them, so each pseudo wedge keeps its own share.
export function layoutSunburst(W, H, tree = sbTree, pseudo = rootPseudoEntries(), side = labelMode === 'side') {
  const geom = sunburstGeometry(W, H, side);
  setSbGeom(geom);
  const base = Math.max(1, tree.size + pseudo.reduce((sum, entry) => sum + entry.size, 0));
  const arcs = [];
  const treeEnd = SB_START + (TAU * tree.size) / base;
  layoutChildren(arcs, geom, {...tree, children: tree.children || []}, tree.name, SB_START, treeEnd, 0, null);
  let angle = treeEnd;
  for (const entry of pseudo) {
    const s = (TAU * entry.size) / base;
    arcs.push({
      key: entry.free ? 'free' : 'ovh', name: entry.name, size: entry.size, hint: entry.hint,
      free: entry.free, frac: entry.frac, overhead: entry.overhead, pseudo: true, is_dir: false,
      a0: angle, a1: angle + s, r0: geom.hole, r1: geom.hole + geom.ringW, depth: 0,
    });
    angle += s;
  }
  return arcs;
}

function rootPseudoEntries() {
  const display = (currentListing && currentListing.display) || [];
  return [...display.filter((entry) => entry.free), ...display.filter((entry) => entry.overhead)];
}

export const arcMid = (arc) => (arc.a0 + arc.a1) / 2;

// Whether `arc` stays lit while `hovered` is pointed at: the hovered wedge, its ancestors and
// everything under it; with nothing or the hub hovered, every wedge.
export function onHoverPath(arc, hovered) {
  if (!hovered || hovered.center) return true;
  const mid = arcMid(hovered);
  if (arc.a0 <= mid && mid < arc.a1) return true;
  return arc.depth > hovered.depth && arc.a0 >= hovered.a0 - 1e-6 && arc.a1 <= hovered.a1 + 1e-6;
}

// The arc, the hub ({center: true}) or null under (x, y), on the final layout.
export function sbHit(x, y) {
  if (!sbGeom) return null;
  const {cx, cy, hole, regionW} = sbGeom;
  if (labelMode === 'side' && x > regionW) {
    return sbArcs.find((arc) => arc._listY0 != null && arc._listY0 <= y && y < arc._listY1) || null;
  }
  const r = Math.hypot(x - cx, y - cy);
  if (r < hole) return {center: true};
  let angle = Math.atan2(y - cy, x - cx);
  if (angle < SB_START) angle += TAU;
  return sbArcs.find((arc) => arc.r0 <= r && r < arc.r1 && arc.a0 <= angle && angle < arc.a1) || null;
}
