// The path rules of the pages, as the back end spells paths: "/" is the only separator and "\" an
// ordinary byte of a name, so "a\b.txt" is one name, never the folder "a" with "b.txt" in it.
// Where a folder or name is matched ignoring case, an exact match wins and one in lower case is
// only the fallback. Both pages take their path rules from here; none of them touches the
// document or fails.

// The names of `path`, without the empty ones that "//" or a trailing "/" leave.
export function pathNames(path) {
  return path.split('/').filter((name) => name !== '');
}

// The folder that the first `count` names of `path` spell ("/" for none).
export function leadingFolder(path, count) {
  return '/' + pathNames(path).slice(0, count).join('/');
}

// The last name of `path`; empty when it has none ("/").
export function baseName(path) {
  return pathNames(path).pop() ?? '';
}

// The folder that holds `path`: "/" for "/a"; empty for "/" and for a path without a "/".
export function parentPath(path) {
  const at = path.lastIndexOf('/');
  if (at < 0 || path === '/') return '';
  return at === 0 ? '/' : path.slice(0, at);
}

export function joinPath(folder, name) {
  return folder.endsWith('/') ? folder + name : folder + '/' + name;
}

// `path` is `folder` or lies below it, byte for byte.
export function isWithin(path, folder) {
  return path === folder || path.startsWith(folder.endsWith('/') ? folder : folder + '/');
}

// How `path` lies in `folder` (or is it): 'exact' byte for byte, 'folded' only in lower case, else
// null.
export function withinHow(path, folder) {
  if (isWithin(path, folder)) return 'exact';
  return isWithin(path.toLowerCase(), folder.toLowerCase()) ? 'folded' : null;
}

// The position in `candidates` of the one that `how(candidate)` finds: the first 'exact' one,
// else the only 'folded' one; -1 when none is found, or when several fold alike and none is
// exact (no guess).
export function exactFirst(candidates, how) {
  let folded = -1;
  let ties = 0;
  for (let i = 0; i < candidates.length; i++) {
    const found = how(candidates[i]);
    if (found === 'exact') return i;
    if (found === 'folded' && ties++ === 0) folded = i;
  }
  return ties === 1 ? folded : -1;
}

// Whether two names or paths are the same, byte for byte ('exact') or in lower case ('folded').
export function sameHow(a, b) {
  if (a === b) return 'exact';
  return a.toLowerCase() === b.toLowerCase() ? 'folded' : null;
}
