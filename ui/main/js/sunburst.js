// The sunburst of the Disk Space view: the folder shown as three rings around a hub, painted on
// the shared map canvas. The wheel itself stays almost free of text; names come from callouts
// with leader lines or a side list, the hub and the tooltip. Hovering lights the pointed-at
// wedge with its ancestors and descendants; a drill morphs the wheel over 240 ms.

import {invoke} from './bridge.js';
import {
  colorMode, currentListing, labelMode, mapById, mapMode, navStack, sbGeom, sbPrev, sbTree, setSbArcs, setSbPrev,
  spaceGen, spaceView, spaceVol,
} from './state.js';
import {baseName} from './paths.js';
import {human} from './size_text.js';
import {cutName} from './helpers.js';
import {ageColor} from './age_scale.js';
import {lerp} from './treemap_layout.js';
import {TAU, arcMid, layoutSunburst, onHoverPath, sbHit} from './sunburst_layout.js';
import {freeColor} from './space_display.js';
import {MAP_BG, MAP_CANVAS, canvasColour, canvasPoint, prepCanvas, runAnim} from './map_canvas.js';
import {currentFrn, drill, goUp, repeatedClick} from './space_nav.js';
import {entryTip} from './treemap.js';
import {TOP_LABEL} from './top_files.js';
import {reclaimParams} from './reclaim.js';
import {mapSubtree} from './result_map.js';
import {ctxMenuOpen} from './ctx_menu.js';

const SB_MORPH_MS = 240;
const SB_PAINT_MIN = 0.0012;  // wedges thinner than this in a frame are not painted
const SB_LIST_ROW = 22;

let sbRepaint = null;     // paints the settled wheel with a hovered arc (or none)
let sbHoverKey = null;    // key of the hovered arc, "center" for the hub, null for nothing

// The folder tree of the last folder on the trail: cut from the result map in map mode, the
// largest files as one ring while they are listed, else asked of the back end with the current
// generation, so the next navigation abandons it. Answers {tree, listing}: the caller adopts the
// tree only while that listing is still the one shown, so a late answer never replaces the tree
// of a newer folder.
export async function fetchTree() {
  const listing = currentListing;
  const frn = currentFrn();
  if (listing.top) return {tree: {frn: null, name: '', is_dir: true, size: listing.total, children: listing.items}, listing};
  if (mapMode) return {tree: mapSubtree(mapById.get(frn) || {frn, name: '', path: '', is_dir: true, size: 0}, 3, 24), listing};
  const tree = await invoke('dir_tree', {
    vol: spaceVol, frn, depth: 3, perNode: 24, ...reclaimParams(), byAge: colorMode === 'age', gen: spaceGen,
  });
  return {tree, listing};
}

function wedgeFill(arc) {
  if (arc.free) return freeColor(arc.frac ?? 1).tile;
  if (arc.overhead) return 'hsl(220,5%,18%)';
  if (colorMode === 'age') return ageColor(arc.mtime, arc.depth * 5);
  if (arc.is_dir) return `hsl(${arc.hue},${arc.sat ?? 46}%,${36 + arc.depth * 7}%)`;
  return `hsl(${arc.hue},10%,${30 + arc.depth * 5}%)`;
}

function swatchFill(arc) {
  if (arc.free) return canvasColour(freeColor(arc.frac ?? 1).bar);
  if (arc.overhead) return '#4a4f5a';
  if (colorMode === 'age') return ageColor(arc.mtime);
  return `hsl(${arc.hue},${arc.sat ?? 46}%,56%)`;
}

// `text` shortened from its end (at least 2 characters kept) until it fits `room` with "…".
function fitText(ctx, text, room) {
  if (ctx.measureText(text).width <= room) return text;
  let cut = text;
  while (cut.length > 2 && ctx.measureText(cut + '…').width > room) cut = cut.slice(0, -1);
  return cut + '…';
}

function paintWedges(ctx, geom, arcs, from, t, hovered) {
  for (const arc of arcs) {
    const mid = arcMid(arc);
    const start = from.get(arc.key) || {a0: mid, a1: mid, r0: arc.r0, r1: arc.r1};
    const a0 = lerp(start.a0, arc.a0, t);
    const a1 = lerp(start.a1, arc.a1, t);
    const r0 = lerp(start.r0, arc.r0, t);
    const r1 = lerp(start.r1, arc.r1, t);
    arc._painted = a1 - a0 >= SB_PAINT_MIN;
    arc._listY0 = arc._listY1 = undefined;
    if (!arc._painted) continue;
    ctx.globalAlpha = onHoverPath(arc, hovered) ? 1 : 0.22;
    ctx.beginPath();
    ctx.arc(geom.cx, geom.cy, r1, a0, a1);
    ctx.arc(geom.cx, geom.cy, r0, a1, a0, true);
    ctx.closePath();
    ctx.fillStyle = wedgeFill(arc);
    ctx.fill();
    ctx.strokeStyle = arc === hovered ? 'rgba(255,255,255,.85)' : MAP_BG;
    ctx.lineWidth = arc === hovered ? 1.6 : 1.2;
    ctx.stroke();
    Object.assign(arc, {_a0: a0, _a1: a1, _r0: r0, _r1: r1});
  }
  ctx.globalAlpha = 1;
}

// Name and size along the middle of a wedge, upright on the lower half of the wheel.
function paintWheelLabel(ctx, geom, arc) {
  const span = arc._a1 - arc._a0;
  const rMid = (arc._r0 + arc._r1) / 2;
  const room = span * rMid;
  if (room < 34 || arc._r1 - arc._r0 < 13) return;
  let text = arc.name + '  ' + human(arc.size);
  if (ctx.measureText(text).width > room - 10) text = fitText(ctx, arc.name, room - 10);
  const m = (arc._a0 + arc._a1) / 2;
  ctx.save();
  ctx.translate(geom.cx + Math.cos(m) * rMid, geom.cy + Math.sin(m) * rMid);
  ctx.rotate(m + Math.PI / 2 + (Math.sin(m) > 0 ? Math.PI : 0));
  ctx.fillStyle = 'rgba(255,255,255,.9)';
  ctx.shadowColor = 'rgba(0,0,0,.7)';
  ctx.shadowBlur = 3;
  ctx.fillText(text, 0, 0);
  ctx.restore();
}

function paintSideList(ctx, geom, arcs, W, H, hovered) {
  const rows = arcs.filter((arc) => arc.depth === 0 && arc._painted && arc._a1 - arc._a0 > 0.0015)
      .sort((a, b) => b.size - a.size);
  const x = geom.regionW + 14;
  let centre = Math.max(18, geom.cy - rows.length * 11);
  ctx.textBaseline = 'middle';
  for (const arc of rows) {
    if (centre > H - 12) break;
    ctx.fillStyle = swatchFill(arc);
    ctx.fillRect(x, centre - 5, 10, 10);
    ctx.font = '12px "Segoe UI"';
    const size = human(arc.size);
    const sizeW = ctx.measureText(size).width;
    ctx.textAlign = 'right';
    ctx.fillStyle = 'rgba(255,255,255,.5)';
    ctx.fillText(size, W - 6, centre);
    const lit = arc === hovered;
    ctx.font = (lit ? 'bold ' : '') + '12px "Segoe UI"';
    ctx.textAlign = 'left';
    ctx.fillStyle = lit ? '#fff' : 'rgba(255,255,255,.82)';
    ctx.fillText(fitText(ctx, arc.name, W - (x + 16) - (sizeW + 12) - 6), x + 16, centre);
    arc._listY0 = centre - 11;
    arc._listY1 = centre + 11;
    centre += SB_LIST_ROW;
  }
}

// Label lines of one side: pushed apart top-down, then kept above the bottom edge bottom-up.
function spreadCallouts(labels, H) {
  labels.sort((a, b) => a.y - b.y);
  labels.forEach((label, i) => { if (i > 0) label.y = Math.max(label.y, labels[i - 1].y + 15); });
  for (let i = labels.length - 1; i >= 0; i -= 1) {
    const label = labels[i];
    label.y = Math.min(label.y, i === labels.length - 1 ? H - 10 : labels[i + 1].y - 15);
  }
  return labels;
}

function paintCallouts(ctx, geom, arcs, H, sideSpace) {
  const maxc = Math.max(6, Math.floor((sideSpace - 14) / 6.2));
  const labelled = arcs.filter((arc) => arc.depth === 0 && !arc.pseudo && arc._painted && arc._a1 - arc._a0 > 0.035);
  ctx.font = '11px "Segoe UI"';
  ctx.textBaseline = 'middle';
  for (const right of [false, true]) {
    const side = labelled.map((arc) => ({arc, m: (arc._a0 + arc._a1) / 2}))
        .filter(({m}) => (Math.cos(m) >= 0) === right)
        .map((label) => ({...label, y: geom.cy + Math.sin(label.m) * (label.arc._r1 + 10)}));
    const dir = right ? 1 : -1;
    for (const {arc, m, y} of spreadCallouts(side, H)) {
      ctx.strokeStyle = 'rgba(255,255,255,.22)';
      ctx.lineWidth = 1;
      ctx.beginPath();
      ctx.moveTo(geom.cx + Math.cos(m) * (arc._r1 + 2), geom.cy + Math.sin(m) * (arc._r1 + 2));
      ctx.lineTo(geom.cx + dir * (geom.R + 10), y);
      ctx.lineTo(geom.cx + dir * (geom.R + 12), y);
      ctx.stroke();
      ctx.textAlign = right ? 'left' : 'right';
      ctx.fillStyle = `hsl(${arc.hue},${Math.min((arc.sat ?? 46) + 15, 65)}%,72%)`;
      ctx.fillText(cutName(arc.name, maxc) + ' — ' + human(arc.size), geom.cx + dir * (geom.R + 16), y);
    }
  }
}

// The hub names the hovered wedge, or else the folder shown with its size (at a location root
// the used space, as the toolbar says) and "↑ up" when there is a level above.
function paintHub(ctx, geom, hovered) {
  ctx.fillStyle = '#22252c';
  ctx.beginPath();
  ctx.arc(geom.cx, geom.cy, geom.hole - 2, 0, TAU);
  ctx.fill();
  const wedge = hovered && !hovered.center ? hovered : null;
  let name;
  let size;
  if (wedge) {
    name = wedge.name;
    size = wedge.size;
  } else if (currentListing.top) {
    name = TOP_LABEL;
    size = currentListing.total;
  } else {
    const label = navStack.length ? navStack[navStack.length - 1].label : '';
    name = baseName(label) || label;
    const {capacity, free, total} = currentListing;
    size = capacity != null && free != null ? capacity - free : total;
  }
  ctx.textAlign = 'center';
  ctx.textBaseline = 'middle';
  ctx.font = '600 11px "Segoe UI"';
  ctx.fillStyle = 'rgba(255,255,255,.9)';
  ctx.fillText(cutName(name, 14), geom.cx, geom.cy - 8);
  ctx.font = '10px "Segoe UI"';
  ctx.fillStyle = 'rgba(255,255,255,.55)';
  ctx.fillText(human(size), geom.cx, geom.cy + 6);
  if (!wedge && navStack.length > 1) {
    ctx.fillStyle = 'rgba(255,255,255,.35)';
    ctx.fillText('↑ up', geom.cx, geom.cy + 19);
  }
}

export function drawSunburst(animate = true) {
  const canvas = prepCanvas();
  if (!canvas || !sbTree || !currentListing) return;
  const {W, H, ctx} = canvas;
  const arcs = layoutSunburst(W, H);
  const geom = sbGeom;
  const from = sbPrev;
  setSbPrev(new Map(arcs.map((arc) => [arc.key, {a0: arc.a0, a1: arc.a1, r0: arc.r0, r1: arc.r1}])));
  setSbArcs(arcs);
  const sideSpace = W / 2 - geom.R - 26;
  const paint = (t, hovered) => {
    ctx.fillStyle = MAP_BG;
    ctx.fillRect(0, 0, W, H);
    paintWedges(ctx, geom, arcs, from, t, hovered);
    if (labelMode === 'callout') {
      ctx.font = '10.5px "Segoe UI"';
      ctx.textAlign = 'center';
      ctx.textBaseline = 'middle';
      for (const arc of arcs) {
        if (arc._painted && (arc.pseudo || (arc.depth === 0 && sideSpace <= 70))) paintWheelLabel(ctx, geom, arc);
      }
      if (sideSpace > 70) paintCallouts(ctx, geom, arcs, H, sideSpace);
    } else {
      paintSideList(ctx, geom, arcs, W, H, hovered);
    }
    paintHub(ctx, geom, hovered);
  };
  sbRepaint = (hovered) => paint(1, hovered);
  sbHoverKey = null;
  runAnim(animate ? SB_MORPH_MS : 0, (t) => paint(t, null));
}

function hoverSunburst(hit) {
  const key = hit ? (hit.center ? 'center' : hit.key) : null;
  if (key === sbHoverKey) return;
  sbHoverKey = key;
  if (sbRepaint) sbRepaint(hit && !hit.center ? hit : null);
}

MAP_CANVAS.addEventListener('mousemove', (event) => {
  if (spaceView !== 'sunburst' || !sbGeom) return;
  const {x, y} = canvasPoint(event);
  const hit = sbHit(x, y);
  MAP_CANVAS.style.cursor = hit && (hit.center || (hit.is_dir && !hit.pseudo)) ? 'pointer' : 'default';
  MAP_CANVAS.title = hit && !hit.center && !ctxMenuOpen() ? entryTip(hit.path || hit.name, hit) : '';
  hoverSunburst(hit);
});

MAP_CANVAS.addEventListener('mouseleave', () => {
  if (spaceView === 'sunburst' && sbHoverKey !== null) hoverSunburst(null);
});

MAP_CANVAS.addEventListener('click', (event) => {
  if (spaceView !== 'sunburst' || !sbGeom || repeatedClick(event)) return;
  const {x, y} = canvasPoint(event);
  const hit = sbHit(x, y);
  if (!hit) return;
  if (hit.center) goUp();
  else if (hit.is_dir && !hit.pseudo) drill({frn: hit.frn, name: hit.name});
});
