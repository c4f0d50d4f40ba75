// What the Disk Space view shows of one listing: the display list (the folder's entries, then at
// a location root the free-space and hidden-space entries), the base that shares are taken of,
// and the size summary of the toolbar. No DOM: the summary is a list of parts, strings and
// {text, colour} spans, that the view turns into text nodes.
//
// At the root of a location that is the root of its file system, without filters, the shares are
// of the disk's capacity, so that the tiles, the hidden space and the free space together make up
// the disk and "used" is the system's own figure (capacity − free). A folder location shares its
// file system with everything around it: its root shows its own content as the whole and says
// how much is free where it lives (`fs_free`). Everywhere else shares are of the folder's total.

import {IS_MAC} from './state.js';
import {human} from './size_text.js';
import {counted} from './helpers.js';

// What the hidden space is made of, in the platform's terms.
function hiddenSpaceHint() {
  if (IS_MAC) {
    return 'Space used by files Seekwell was not allowed to read (macOS privacy protections), other volumes ' +
        'sharing this disk (like the sealed system volume), snapshots, and the filesystem\'s own overhead.';
  }
  return 'Space used by files Seekwell was not allowed to read, other file systems sharing this disk, ' +
      'snapshots, blocks reserved for the system, and the filesystem\'s own overhead.';
}
const TRUNCATED_NOTE = ' — largest 400 shown';

export function freeColor(frac) {
  if (frac < 0.10) return {tile: 'hsl(0,42%,27%)', bar: 'var(--bad)'};
  if (frac < 0.25) return {tile: 'hsl(35,48%,26%)', bar: 'var(--warn)'};
  return {tile: 'hsl(150,38%,26%)', bar: 'var(--good)'};
}

// {display, base, meta} of a listing; `map` is {files, query, where} of a result map, or null.
export function buildDisplay(listing, map) {
  const display = [...listing.items];
  const truncated = listing.truncated ? TRUNCATED_NOTE : '';
  if (map) {
    return {
      display,
      base: listing.total,
      meta: [`${human(listing.total)} in matches · ${counted(map.files, 'file')} matching "${map.query}"` +
          (map.where ? ' in ' + map.where : '')],
    };
  }
  if (listing.free == null || listing.capacity == null) {
    const free = listing.fs_free != null ? ' · ' + human(listing.fs_free) + ' free on the file system' : '';
    return {display, base: listing.total, meta: [human(listing.total) + free + truncated]};
  }
  const {capacity, free, total} = listing;
  const frac = capacity > 0 ? free / capacity : 0;
  display.push({name: `Free space (${Math.round(frac * 100)}%)`, is_dir: false, size: free, free: true, frac});
  const overhead = capacity - free - total;
  if (overhead > capacity * 0.005) {
    display.push({name: 'System & hidden space', is_dir: false, size: overhead, overhead: true, hint: hiddenSpaceHint()});
  }
  return {
    display,
    base: capacity,
    meta: [
      human(capacity - free) + ' used · ',
      {text: human(free) + ' free', colour: freeColor(frac).bar},
      ' of ' + human(capacity) + truncated,
    ],
  };
}
