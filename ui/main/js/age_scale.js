// The age scale of the Disk Space view: map colours, the handle positions of the age band and
// their short texts share one logarithmic curve from now (0) to two years (1), because most files
// cluster in the recent past and a linear scale would paint nearly everything one colour.
// No DOM; `Date.now` is the only clock.

const DAY_MS = 86_400_000;
const AGE_SCALE_DAYS = 730;
const LOG_AGE_SPAN = Math.log10(AGE_SCALE_DAYS + 1);

// Colour of a modification time (ms since 1970; 0 or missing = unknown), darker by `dim`
// percentage points: warm and saturated for recent, cool and calm for old.
export function ageColor(mtime, dim = 0) {
  if (!mtime) return `hsl(220,6%,${26 - dim}%)`;
  const days = Math.max(0.5, (Date.now() - mtime) / DAY_MS);
  const t = Math.min(1, Math.log10(days + 1) / LOG_AGE_SPAN);
  return `hsl(${Math.round(28 + 182 * t)},${Math.round(58 - 18 * t)}%,${42 - dim}%)`;
}

// Whole days at a handle position 0..1000 of the age band.
export function daysAt(v) {
  const t = v / 1000;
  if (t <= 0) return 0;
  return Math.round(10 ** (t * LOG_AGE_SPAN) - 1);
}

export function ageLabel(days) {
  if (days < 1) return 'now';
  if (days < 60) return Math.round(days) + 'd';
  if (days < 365) return Math.round(days / 30) + 'mo';
  return (days / 365).toFixed(days < AGE_SCALE_DAYS ? 1 : 0) + 'y';
}
