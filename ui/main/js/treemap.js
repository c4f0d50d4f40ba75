// The treemap of the Disk Space view: the entries of the folder shown as squarified tiles whose
// areas are their shares, the 40 largest on their own and the rest as one summary tile, with a
// 200 ms morph from the previous layout (a tile seen before moves from its old rectangle, a new
// one grows from its centre). Pointer handling while the treemap is the chosen view.

import {colorMode, currentListing, setTiles, setTmPrev, spaceView, tiles, tmPrev} from './state.js';
import {human} from './size_text.js';
import {cutName} from './helpers.js';
import {ageColor} from './age_scale.js';
import {lerp, squarify, tileKey} from './treemap_layout.js';
import {freeColor} from './space_display.js';
import {MAP_BG, MAP_CANVAS, canvasPoint, prepCanvas, runAnim} from './map_canvas.js';
import {drill, repeatedClick} from './space_nav.js';
import {ctxMenuOpen} from './ctx_menu.js';

const TM_MAX_TILES = 40;
const TM_MORPH_MS = 200;


// The entries that become tiles: the positive sizes, largest first (stable), the 41st and later
// folded into one "(N more)" summary.
function treemapEntries(listing) {
  const entries = (listing.display || listing.items).filter((entry) => entry.size > 0);
  entries.sort((a, b) => b.size - a.size);
  const shown = entries.slice(0, TM_MAX_TILES);
  const rest = entries.slice(TM_MAX_TILES);
  const restSize = rest.reduce((sum, entry) => sum + entry.size, 0);
  if (restSize > 0) shown.push({name: `(${rest.length} more)`, is_dir: false, size: restSize, other: true});
  return shown;
}

function tileFill(entry, i) {
  if (entry.free) return freeColor(entry.frac ?? 1).tile;
  if (entry.overhead) return 'hsl(220,5%,18%)';
  if (entry.other) return 'hsl(220,5%,24%)';
  if (colorMode === 'age') return ageColor(entry.mtime_ms);
  if (entry.is_dir) return `hsl(${208 + (i % 5) * 6},45%,${34 + (i % 4) * 5}%)`;
  return `hsl(220,8%,${28 + (i % 4) * 4}%)`;
}

function paintTile(ctx, tile, i, rect) {
  ctx.fillStyle = tileFill(tile.item, i);
  ctx.fillRect(rect.x + 1, rect.y + 1, Math.max(rect.w - 2, 0.5), Math.max(rect.h - 2, 0.5));
  if (rect.w <= 64 || rect.h <= 30) return;
  const room = Math.floor(rect.w / 7);
  ctx.fillStyle = 'rgba(255,255,255,.88)';
  ctx.fillText(cutName(tile.item.name, room), rect.x + 6, rect.y + 6);
  ctx.fillStyle = 'rgba(255,255,255,.55)';
  ctx.fillText(human(tile.item.size), rect.x + 6, rect.y + 20);
}

export function drawTreemap(animate = true) {
  const canvas = prepCanvas();
  if (!canvas || !currentListing) return;
  const {W, H, ctx} = canvas;
  const entries = treemapEntries(currentListing);
  if (!entries.length) {
    setTiles([]);
    ctx.fillStyle = MAP_BG;
    ctx.fillRect(0, 0, W, H);
    return;
  }
  const scale = (W * H) / entries.reduce((sum, entry) => sum + entry.size, 0);
  setTiles(squarify(entries.map((item) => ({item, area: item.size * scale})), 0, 0, W, H));
  const from = tmPrev;
  setTmPrev(new Map(tiles.map((tile) => [tileKey(tile.item), {x: tile.x, y: tile.y, w: tile.w, h: tile.h}])));
  const laidOut = tiles;
  runAnim(animate ? TM_MORPH_MS : 0, (t) => {
    ctx.fillStyle = MAP_BG;
    ctx.fillRect(0, 0, W, H);
    ctx.font = '11px "Segoe UI"';
    ctx.textAlign = 'left';
    ctx.textBaseline = 'top';
    laidOut.forEach((tile, i) => {
      const start = from.get(tileKey(tile.item)) || {x: tile.x + tile.w / 2, y: tile.y + tile.h / 2, w: 0, h: 0};
      paintTile(ctx, tile, i, {
        x: lerp(start.x, tile.x, t), y: lerp(start.y, tile.y, t),
        w: lerp(start.w, tile.w, t), h: lerp(start.h, tile.h, t),
      });
    });
  });
}

export function tileAt(x, y) {
  return tiles.find((tile) => tile.x <= x && x < tile.x + tile.w && tile.y <= y && y < tile.y + tile.h) || null;
}

// Tooltip text of a map entry: name or path, its size, and its hint on a second line.
export function entryTip(label, entry) {
  return label + ' — ' + human(entry.size) + (entry.hint ? '\n' + entry.hint : '');
}

const treemapShown = () => spaceView !== 'sunburst';

MAP_CANVAS.addEventListener('mousemove', (event) => {
  if (!treemapShown()) return;
  const {x, y} = canvasPoint(event);
  const tile = tileAt(x, y);
  MAP_CANVAS.style.cursor = tile && tile.item.is_dir ? 'pointer' : 'default';
  MAP_CANVAS.title = tile && !ctxMenuOpen() ? entryTip(tile.item.path ?? tile.item.name, tile.item) : '';
});

MAP_CANVAS.addEventListener('click', (event) => {
  if (!treemapShown() || repeatedClick(event)) return;
  const {x, y} = canvasPoint(event);
  const tile = tileAt(x, y);
  if (tile && tile.item.is_dir && tile.item.frn != null) drill(tile.item);
});
