// Tab switching. The clicked tab and the view "view-" + its data-view become active, every other
// tab and view inactive. The Disk Space tab renders its view on every click, even when it is
// already active: other views switch to Disk Space by clicking this tab, and expect a render.

import {renderSpace} from './space_nav.js';

const TAB_BUTTONS = [...document.querySelectorAll('#tabs .tab')];
export const SPACE_TAB = TAB_BUTTONS.find((tab) => tab.dataset.view === 'space');

function activateTab(tab) {
  for (const other of TAB_BUTTONS) other.classList.toggle('active', other === tab);
  for (const view of document.querySelectorAll('.view')) {
    view.classList.toggle('active', view.id === 'view-' + tab.dataset.view);
  }
  if (tab === SPACE_TAB) renderSpace();
}

for (const tab of TAB_BUTTONS) tab.addEventListener('click', () => activateTab(tab));
