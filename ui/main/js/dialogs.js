// Escape closes the dialog drawn on top (a panel, the context menu, the Move to Trash
// confirmation) exactly as its own close mark or Cancel button does.
//
// Each dialog registers its element and its close; which one is on top follows the style sheet
// (the highest z-index, then the later element in the document), so the stacking is written
// once, in the CSS. One press closes one dialog: the next press closes the one below. The key is
// taken in the capture phase and stopped only when it closed something, so that a field's own
// Escape (the query box empties itself) acts only when no dialog is open.

const escapeDialogs = [];  // {element, isOpen, close}

// `isOpen()` defaults to the element carrying the class "open".
export function closeOnEscape(element, close, isOpen = () => element.classList.contains('open')) {
  escapeDialogs.push({element, isOpen, close});
}

const stackLevel = (element) => Number(getComputedStyle(element).zIndex) || 0;

function drawnAbove(a, b) {
  const levels = stackLevel(a) - stackLevel(b);
  if (levels !== 0) return levels > 0;
  return (b.compareDocumentPosition(a) & Node.DOCUMENT_POSITION_FOLLOWING) !== 0;
}

function topDialog() {
  let top = null;
  for (const dialog of escapeDialogs) {
    if (dialog.isOpen() && (top === null || drawnAbove(dialog.element, top.element))) top = dialog;
  }
  return top;
}

window.addEventListener('keydown', (event) => {
  if (event.key !== 'Escape') return;
  const dialog = topDialog();
  if (!dialog) return;
  event.preventDefault();
  event.stopPropagation();
  dialog.close();
}, true);
