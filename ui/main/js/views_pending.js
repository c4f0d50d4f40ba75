// Stand-ins for the Search, Disk Space and Duplicates views, which are not built yet. The
// location cards, the tabs and the start-up already call these functions; each stand-in keeps
// only the state its callers rely on and draws nothing. The views replace this file's parts
// with their real code under the same names.

// Folder audit panel.
function runAudit(path) {}
