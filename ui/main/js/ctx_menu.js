// The shared context menu of files and folders, with the actions built so far: for a folder,
// "Check duplicated elsewhere…" opens the folder audit. Entries whose action is not in
// CTX_ACTIONS stay hidden, and a target without any entry gets no menu at all, so the menu never
// shows an entry that does nothing.

const CTX_MENU = $('ctxmenu');

// action -> {forDir: shown only for folders, run(path, isDir, size)}
const CTX_ACTIONS = {
  audit: {forDir: true, run: (path) => runAudit(path)},
};

let ctxPath = null;
let ctxIsDir = false;
let ctxSize = 0;

function closeCtxMenu() {
  setShown(CTX_MENU, false);
}

function openCtxMenu(x, y, path, isDir, size) {
  let shown = 0;
  for (const entry of CTX_MENU.children) {
    const action = CTX_ACTIONS[entry.dataset.act];
    const visible = !!action && (!action.forDir || !!isDir);
    setShown(entry, visible);
    if (visible) shown++;
  }
  if (shown === 0) return;
  ctxPath = path;
  ctxIsDir = !!isDir;
  ctxSize = Number(size) || 0;
  setShown(CTX_MENU, true);
  const box = CTX_MENU.getBoundingClientRect();
  CTX_MENU.style.left = Math.min(x, window.innerWidth - box.width - 6) + 'px';
  CTX_MENU.style.top = Math.min(y, window.innerHeight - box.height - 6) + 'px';
}

// Right-click in a list: the nearest element with a `data-path` names the target.
function showMenu(event) {
  const target = event.target.closest('[data-path]');
  if (!target) return;
  event.preventDefault();
  openCtxMenu(event.clientX, event.clientY, target.dataset.path, target.classList.contains('dir'),
              parseInt(target.dataset.size, 10) || 0);
}

CTX_MENU.addEventListener('click', (event) => {
  const action = CTX_ACTIONS[event.target.dataset.act];
  closeCtxMenu();
  if (action && ctxPath !== null) action.run(ctxPath, ctxIsDir, ctxSize);
});
document.addEventListener('click', (event) => {
  if (!CTX_MENU.contains(event.target)) closeCtxMenu();
});
document.addEventListener('keydown', (event) => {
  if (event.key === 'Escape') closeCtxMenu();
});
$('results').addEventListener('contextmenu', showMenu);
