// Stand-in for the context menu of result rows, map tiles and wedges, which is not built yet.
// The views already call it; it draws nothing.
function openCtxMenu(x, y, path, isDir, size) {}
