// Element lookup and building. Everything that comes from the back end or the file system
// (paths, names, error messages) enters the document through these as text nodes, never as
// markup, so a file named "<img src=x onerror=...>" shows as that name.

export const $ = (id) => document.getElementById(id);

// The icon before a name in the lists: a folder, or a page for anything else.
export const ICON_DIR = '\u{1F4C1}';
const ICON_FILE = '\u{1F4C4}';
export const kindIcon = (isDir) => (isDir ? ICON_DIR : ICON_FILE);

// A new element with an optional class and text.
export function el(tag, className, text) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (text != null) node.textContent = text;
  return node;
}

// A passing note in place of a button's text; after `ms` the button shows `rest` again: a text,
// or a function that puts the button's text back. A new note replaces a pending one.
export function flashText(button, text, rest, ms) {
  clearTimeout(button.flashTimer);
  button.textContent = text;
  button.flashTimer = setTimeout(() => {
    if (typeof rest === 'function') rest();
    else button.textContent = rest;
  }, ms);
}

// A span of text in one of the status colours ("good", "warn", "bad").
export function coloured(kind, text) {
  return el('span', kind, text);
}

// Replaces the children of `node` with `parts`: strings become text nodes, nodes go in as they are.
export function fill(node, ...parts) {
  node.replaceChildren(...parts.map((part) => (typeof part === 'string' ? document.createTextNode(part) : part)));
}

export function setShown(node, shown) {
  node.style.display = shown ? '' : 'none';
}
