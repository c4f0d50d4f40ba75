// The shell's script object in the pages: `window.__SHELL__` with `invoke` and `listen`.
//
// The server inserts the script into every page it serves, right after the `<head>` tag, so it
// has run before any script of the page. It carries the secret of the request that fetched the
// page (and the window's label) and defines:
// - invoke(name, args): POST /invoke/<name> with the JSON of `args` ({} when absent; keys whose
//   value is undefined are left out by JSON.stringify, which the back end reads as absent).
//   The promise resolves with the parsed JSON reply, or rejects with the message text as a
//   plain string (the server's text for a failed command, or the network error's text).
// - listen(name, handler): subscribes over one event source shared by the page, opened on the
//   first listen; each event calls handler({event, payload}) with the parsed JSON payload. It
//   returns a promise of a function that removes this listener.
#pragma once

#include <string>
#include <string_view>

namespace shell {

inline constexpr char kWindowHeader[] = "X-Seekwell-Window";

// The script element for a page of window `window`, fetched with `secret`.
std::string shell_script(std::string_view secret, std::string_view window);

// `page` with `script` inserted after its `<head>` tag; without one, after the `<html>` tag;
// without either, in front of the page. Tag names match in any letter case.
std::string inject_script(std::string_view page, std::string_view script);

}  // namespace shell
