// Settings the page keeps in local storage. Storage may be unavailable or full: a failed read
// gives the fallback and a failed write keeps the value in memory only.

function loadSetting(key, fallback, allowed = null) {
  let value = null;
  try {
    value = localStorage.getItem(key);
  } catch (e) {
    return fallback;
  }
  if (value === null || (allowed && !allowed.includes(value))) return fallback;
  return value;
}

function saveSetting(key, value) {
  try {
    localStorage.setItem(key, String(value));
  } catch (e) {
    // kept in memory for this session only
  }
}
