// The quick-search key: when the program cannot have it (another program, often the window
// manager, holds it, or the display has no global shortcuts), a banner names the key and the
// other ways to the panel, since its presses now go elsewhere without a word. Asked once at
// load and kept current by the back end's event; a key had later takes the banner away.
// "Dismiss" hides it for the life of the page.

import {invoke, listen} from './bridge.js';
import {$, el, fill, setShown} from './dom.js';

const HOT_KEY_BANNER = $('hotKeyBanner');

let hotKeyDismissed = false;

// `status`: null (no desktop, or no answer yet) or {key, held, reason}.
function showHotKey(status) {
  const unavailable = status !== null && status.held === false;
  if (unavailable) {
    fill($('hotKeyText'), el('b', null, status.key + ' does not open quick search'), ' — ' + status.reason +
         '. Open the panel with a middle click on the tray icon, or with “Quick Search” in its menu.');
  }
  setShown(HOT_KEY_BANNER, unavailable && !hotKeyDismissed);
}

$('hotKeyDismiss').addEventListener('click', () => {
  hotKeyDismissed = true;
  setShown(HOT_KEY_BANNER, false);
});
listen('hot-key-status', ({payload}) => showHotKey(payload));
invoke('hot_key_status').then(showHotKey, () => {});
