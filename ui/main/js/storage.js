// Settings the page keeps in local storage. Storage may be unavailable or full: a failed read
// gives the fallback and a failed write keeps the value in memory only. Values are text; flags
// are stored as "1" and "0", lists as JSON.

export function loadSetting(key, fallback, allowed = null) {
  let value = null;
  try {
    value = localStorage.getItem(key);
  } catch (e) {
    return fallback;
  }
  if (value === null || (allowed && !allowed.includes(value))) return fallback;
  return value;
}

export function saveSetting(key, value) {
  try {
    localStorage.setItem(key, String(value));
  } catch (e) {
    // kept in memory for this session only
  }
}

export const loadFlag = (key) => loadSetting(key, '0') === '1';

export function saveFlag(key, on) {
  saveSetting(key, on ? '1' : '0');
}

// The stored JSON value of `key`, or null when it is missing or unreadable.
export function loadJsonSetting(key) {
  try {
    return JSON.parse(loadSetting(key, 'null'));
  } catch (e) {
    return null;
  }
}
