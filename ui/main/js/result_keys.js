// The keyboard of the result list, as in a file manager's list: the list takes the focus (a
// click on a row, or Tab), Up, Down, Page Up, Page Down, Home and End move the current row and
// scroll just enough to keep it whole in view at every press, and Enter opens it as a
// double-click does.
//
// The current row is a position in the stored result set, apart from the ticked rows (the
// selection that goes to the Collector), so moving through the list never drops what the user
// ticked. Only the rows in view exist in the document: the drawn row of the current position is
// marked when it is drawn (resultRow asks isCurrentRow), and the keys never wait for a fetch.
// A new result starts without a current row; a refresh of the same result keeps its position
// within the rows it has.

import {invoke} from './bridge.js';
import {resultTotal, useAllocSizes} from './state.js';
import {RESULTS, ROW, SPACER} from './result_list.js';
import {isCutPath, openWithDesktop} from './ctx_menu.js';

let currentRow = -1;  // position in the stored result set, -1 for none

export const isCurrentRow = (index) => index === currentRow;

// Another result is shown (keep: a refresh of the same one, which keeps the position it can).
export function resetCurrentRow(keep) {
  currentRow = keep ? Math.min(currentRow, resultTotal - 1) : -1;
}

// The drawn row at a position of the stored set, if it is in the document.
const drawnRow = (index) => SPACER.querySelector(`.hit[data-row="${index}"]`);

function markCurrentRow() {
  for (const row of SPACER.querySelectorAll('.hit.cur')) row.classList.remove('cur');
  drawnRow(currentRow)?.classList.add('cur');
}

// Scrolls the least that shows the current row whole.
function keepCurrentRowInView() {
  const spacerTop = SPACER.getBoundingClientRect().top - RESULTS.getBoundingClientRect().top - RESULTS.clientTop + RESULTS.scrollTop;
  const top = spacerTop + currentRow * ROW;
  if (top < RESULTS.scrollTop) RESULTS.scrollTop = top;
  else if (top + ROW > RESULTS.scrollTop + RESULTS.clientHeight) RESULTS.scrollTop = top + ROW - RESULTS.clientHeight;
}

function setCurrentRow(index) {
  currentRow = Math.max(0, Math.min(resultTotal - 1, index));
  keepCurrentRowInView();
  markCurrentRow();
}

// Rows one Page Up or Page Down moves: a view less one, so one row stays in sight.
const pageStep = () => Math.max(1, Math.floor(RESULTS.clientHeight / ROW) - 1);

const LIST_MOVES = {
  ArrowDown: (at) => at + 1,
  ArrowUp: (at) => (at < 0 ? 0 : at - 1),
  PageDown: (at) => Math.max(at, 0) + pageStep(),
  PageUp: (at) => at - pageStep(),
  Home: () => 0,
  End: () => resultTotal - 1,
};

// The path of the row at a position: the drawn row's, else the stored set's; null for a row
// whose file is gone or that names no file.
async function pathAtRow(index) {
  const drawn = drawnRow(index);
  if (drawn) return drawn.dataset.path ?? null;
  try {
    const [hit] = await invoke('fetch_results', {offset: index, count: 1, useAlloc: useAllocSizes});
    return hit && !hit.deleted ? hit.path : null;
  } catch (error) {
    return null;
  }
}

async function openCurrentRow() {
  if (currentRow < 0) return;
  const path = await pathAtRow(currentRow);
  if (path !== null && !isCutPath(path)) openWithDesktop('open_path', path);
}

// Called by the result list once, when it is set up.
export function listenForListKeys() {
  RESULTS.addEventListener('keydown', (event) => {
    if (resultTotal === 0 || event.altKey || event.ctrlKey || event.metaKey) return;
    if (event.key === 'Enter') {
      event.preventDefault();
      openCurrentRow();
      return;
    }
    const move = LIST_MOVES[event.key];
    if (!move) return;
    event.preventDefault();
    setCurrentRow(move(currentRow));
  });
  RESULTS.addEventListener('click', (event) => {
    const row = event.target.closest('.hit');
    if (row) setCurrentRow(Number(row.dataset.row));
  });
}
