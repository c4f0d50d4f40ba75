// Sizes for people, in 1024-based units, for both pages: the unit is chosen before rounding, so
// 1,048,575 bytes are "1024.0 KB" on the main page and "1024 KB" in the quick-search panel.
// None of them touches the document or fails.

const SIZE_UNITS = ['B', 'KB', 'MB', 'GB', 'TB'];

// {value, unit}: the size divided down to the largest unit it reaches.
function inUnit(bytes) {
  let value = Number(bytes) || 0;
  let unit = 0;
  while (value >= 1024 && unit < SIZE_UNITS.length - 1) {
    value /= 1024;
    unit++;
  }
  return {value, unit};
}

// The main page's size text: one decimal in every unit above bytes ("1.5 KB", "10.0 KB").
export function human(bytes) {
  const {value, unit} = inUnit(bytes);
  return (unit === 0 ? String(value) : value.toFixed(1)) + ' ' + SIZE_UNITS[unit];
}

// The quick-search panel's short size text: whole numbers from 10 up (and for bytes), one
// decimal below ("1.5 KB", "10 KB").
export function shortSize(bytes) {
  const {value, unit} = inUnit(bytes);
  const number = value >= 10 || unit === 0 ? String(Math.round(value)) : value.toFixed(1);
  return number + ' ' + SIZE_UNITS[unit];
}
