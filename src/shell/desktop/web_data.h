// What the web engine keeps on disk for the pages, kept from every other user.
//
// The pages' address carries the per-launch secret, so a file holding a page or its address
// hands the bridge to whoever can read it. WebKit keeps its files in "seekwell" under the
// user's data folder (local storage, which the pages rely on from run to run, and its small
// stores) and under the user's cache folder (its disk cache), making folders and files with
// the modes of the file-creation mask: 0755 and 0644 on most systems. So before any view
// exists:
// - the engine's cache is turned off (the document-viewer model keeps no memory or disk
//   cache); the server also sends every response with "Cache-Control: no-store";
// - both folders are made 0700 when missing, and what earlier runs left open to others in
//   them is closed (platform::close_to_others); files the engine makes later lie in folders
//   that no one else may enter.
// The folders stay where the engine puts them by default, so local storage is not lost.
#pragma once

namespace desktop {

// On the main thread, after load_webkit() succeeded and before the first view is made.
void keep_web_data_private();

}  // namespace desktop
