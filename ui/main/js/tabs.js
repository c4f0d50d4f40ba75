// Tab switching. The clicked tab and the view "view-" + its data-view become active, every other
// tab and view inactive. A click on the Disk Space tab is a navigation to what it shows, even when
// it is already active (revealSpace): other views switch to Disk Space by clicking this tab, and
// the index may have changed since its listing was fetched.

import {revealSpace} from './space_nav.js';

const TAB_BUTTONS = [...document.querySelectorAll('#tabs .tab')];
export const SPACE_TAB = TAB_BUTTONS.find((tab) => tab.dataset.view === 'space');

// Shows the tab's view, and nothing more.
export function showTab(tab) {
  for (const other of TAB_BUTTONS) other.classList.toggle('active', other === tab);
  for (const view of document.querySelectorAll('.view')) {
    view.classList.toggle('active', view.id === 'view-' + tab.dataset.view);
  }
}

function activateTab(tab) {
  showTab(tab);
  if (tab === SPACE_TAB) revealSpace();
}

for (const tab of TAB_BUTTONS) tab.addEventListener('click', () => activateTab(tab));
