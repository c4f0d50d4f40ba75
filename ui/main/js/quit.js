// Quitting from the page: the settings panel's "Quit Seekwell" ends the program the way the
// tray's quit does (caches saved on the way out). A desktop without a tray has no other way
// short of Ctrl+Q, which the desktop window takes itself.

import {invoke} from './bridge.js';
import {$} from './dom.js';
import {showNotice} from './notice.js';
import {errorText} from './space_nav.js';

$('quitBtn').addEventListener('click', () => {
  invoke('quit_app').catch((error) => showNotice(errorText(error)));
});
