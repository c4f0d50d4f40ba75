// "Top 100 files": the folder list replaced by the 100 largest files of the open location,
// each named by its full path. The map keeps showing the current folder, and the reclaim filter
// does not apply; any navigation ends the mode.

const TOP_COUNT = 100;

function endTopMode() {
  topMode = false;
  TOP_BTN.classList.remove('on');
}

async function toggleTopFiles() {
  if (spaceVol === null) return;
  topMode = !topMode;
  TOP_BTN.classList.toggle('on', topMode);
  if (!topMode) {
    navigate(navStack.length ? navStack[navStack.length - 1].frn : null);
    return;
  }
  let hits;
  try {
    hits = await invoke('top_files', {vol: spaceVol, count: TOP_COUNT});
  } catch (error) {
    return;  // the list stays; pressing the button again lists the folder
  }
  if (!topMode) return;
  const entries = hits.map((hit) => ({name: hit.path, is_dir: false, size: hit.size, mtime_ms: hit.mtime_ms}));
  const base = currentListing ? currentListing.total : entries.reduce((sum, entry) => sum + entry.size, 0);
  SPACE_META.textContent = 'Top 100 largest files';
  renderChildren(entries, base, '');
}

TOP_BTN.addEventListener('click', toggleTopFiles);
