// A passing notice at the foot of the window, for what the page could not do at the user's
// request and has nowhere else to say (a file no program opens). A new notice replaces the one
// shown; each stays NOTICE_MS, or until clicked.

import {$} from './dom.js';

const NOTICE = $('notice');
const NOTICE_MS = 6000;

let noticeTimer = null;

function hideNotice() {
  NOTICE.classList.remove('on');
}

export function showNotice(text) {
  NOTICE.textContent = text;
  NOTICE.classList.add('on');
  clearTimeout(noticeTimer);
  noticeTimer = setTimeout(hideNotice, NOTICE_MS);
}

NOTICE.addEventListener('click', hideNotice);
