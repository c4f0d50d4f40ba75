// Treemap geometry: the squarified layout and the keys that let a tile morph from its previous
// rectangle. No DOM.
//
// `squarify` keeps the input order (callers sort largest first) and lays each row along the
// shorter side of what is left, growing the row while its worst aspect ratio does not get worse.
// Tiles are {item, x, y, w, h} in the order of the input; elements left over once the remaining
// rectangle is 1 px or thinner get no tile.

export const lerp = (a, b, t) => a + (b - a) * t;

export function tileKey(entry) {
  return entry.frn != null ? 'f' + entry.frn : 'p' + (entry.path ?? entry.name);
}

function rowWorst(side, sum, largest, smallest) {
  return Math.max((side * side * largest) / (sum * sum), (sum * sum) / (side * side * smallest));
}

// The elements from `start` that form the next row along `side`: the index after the row, its sum.
function growRow(elements, start, side) {
  let end = start;
  let sum = 0;
  let largest = -Infinity;
  let smallest = Infinity;
  let worst = Infinity;
  while (end < elements.length) {
    const area = elements[end].area;
    const s = sum + area;
    const mx = Math.max(largest, area);
    const mn = Math.min(smallest, area);
    const candidate = rowWorst(side, s, mx, mn);
    if (candidate > worst) break;  // the first candidate always passes: worst starts infinite
    sum = s;
    largest = mx;
    smallest = mn;
    worst = candidate;
    end += 1;
  }
  return {end, sum};
}

export function squarify(elements, x, y, w, h) {
  const tiles = [];
  let next = 0;
  while (next < elements.length && w > 1 && h > 1) {
    const topStrip = w < h;
    const side = topStrip ? w : h;
    const {end, sum} = growRow(elements, next, side);
    const thickness = sum / side;
    let offset = 0;
    for (let i = next; i < end; i += 1) {
      const length = elements[i].area / thickness;
      if (topStrip) tiles.push({item: elements[i].item, x: x + offset, y, w: length, h: thickness});
      else tiles.push({item: elements[i].item, x, y: y + offset, w: thickness, h: length});
      offset += length;
    }
    if (topStrip) {
      y += thickness;
      h -= thickness;
    } else {
      x += thickness;
      w -= thickness;
    }
    next = end;
  }
  return tiles;
}
