// The update feed: one JSON object that every endpoint serves,
//
//   {"version": "0.9.32", "notes": "...", "pub_date": "2025-03-01T09:10:00Z",
//    "platforms": {"linux-x86_64": {"url": "https://...", "signature": "..."}}}
//
// "version" is the offered version (version.h); "notes" and "pub_date" (RFC 3339) may be missing
// or null; "platforms" maps "<target>-<arch>" to the package for that platform: the address of
// the new program file and the base64 of its minisign signature file. Only the entry of this
// platform is read.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "features/update/release_date.h"
#include "features/update/version.h"

namespace update {

struct Package {
  std::string url;
  std::string signature;  // base64 of the signature file's text
};

struct Feed {
  Version version;
  std::optional<std::string> notes;
  std::optional<ReleaseDate> date;
  std::optional<Package> package;  // none when "platforms" has no entry for the platform
};

// The feed in `json` with the package of `platform` ("linux-x86_64"), or why it cannot be read.
std::variant<Feed, std::string> parse_feed(std::string_view json, const std::string& platform);

}  // namespace update
