// Tooltips placed beside what they describe. The browser puts a `title` under the pointer, where
// it hides what the user is reading: the first rows under a column header, a group's checkboxes
// under its name, the last line of an open panel. An element with `data-tip` gets this one
// instead: above the element (below it when there is no room), moved off any open floating
// panel, after the usual hover delay; it goes on leaving, pressing or scrolling.

import {$} from './dom.js';

const TIP = $('tip');
const TIP_DELAY_MS = 500;
const TIP_GAP = 6;

let tipTimer = null;
let tipFor = null;

// Gives `element` the tooltip `text` (none for an empty text).
export function setTip(element, text) {
  if (text) element.dataset.tip = text;
  else delete element.dataset.tip;
}

const overlaps = (a, b) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;

// The tip's box with its top left corner at (left, top).
const boxAt = (left, top, width, height) => ({left, top, right: left + width, bottom: top + height});

function placeTip(target) {
  const anchor = target.getBoundingClientRect();
  const {width, height} = TIP.getBoundingClientRect();
  const panels = [...document.querySelectorAll('.floatPanel.open')].map((panel) => panel.getBoundingClientRect());
  let left = Math.max(4, Math.min(anchor.left, innerWidth - width - 4));
  const above = anchor.top - TIP_GAP - height;
  const below = anchor.bottom + TIP_GAP;
  const clear = (top) => !panels.some((panel) => overlaps(boxAt(left, top, width, height), panel));
  let top = above >= 4 && clear(above) ? above : below;
  if (!clear(top)) {
    // Beside the panel in the way, on the side with room.
    const panel = panels.find((box) => overlaps(boxAt(left, top, width, height), box));
    left = panel.left - TIP_GAP - width >= 4 ? panel.left - TIP_GAP - width : panel.right + TIP_GAP;
  }
  TIP.style.left = left + 'px';
  TIP.style.top = top + 'px';
}

function showTip(target) {
  TIP.textContent = target.dataset.tip;
  TIP.classList.add('on');
  placeTip(target);
}

function hideTip() {
  clearTimeout(tipTimer);
  tipFor = null;
  TIP.classList.remove('on');
}

document.addEventListener('mouseover', (event) => {
  const target = event.target.closest?.('[data-tip]') ?? null;
  if (target === tipFor) return;
  hideTip();
  if (!target) return;
  tipFor = target;
  tipTimer = setTimeout(() => {
    if (tipFor === target && target.isConnected && target.dataset.tip) showTip(target);
  }, TIP_DELAY_MS);
});
document.addEventListener('mousedown', hideTip, true);
document.addEventListener('scroll', hideTip, true);
document.addEventListener('mouseleave', hideTip);
