/*
 * Parses the update feed's JSON into a Feed. read_feed and its helpers throw Unreadable with a
 * reason on any wrong shape, and parse_feed turns both a syntax error and that exception into
 * text. The version is required, notes and pub_date are optional, and the package is looked up
 * under the given platform's name.
 */
#include "features/update/feed.h"

#include <nlohmann/json.hpp>

namespace update {
namespace {

using nlohmann::json;

// Thrown while reading, with the text of the failure; caught at the top.
struct Unreadable {
  std::string why;
};

const json* member(const json& object, const char* key) {
  const auto it = object.find(key);
  // A member holding JSON null counts as absent, so optional fields may be null or missing alike.
  return it == object.end() || it->is_null() ? nullptr : &*it;
}

std::optional<std::string> optional_text(const json& object, const char* key) {
  const json* value = member(object, key);
  if (!value) return std::nullopt;
  if (!value->is_string()) throw Unreadable{std::string("its \"") + key + "\" is not a text"};
  return value->get<std::string>();
}

std::string required_text(const json& object, const char* key) {
  std::optional<std::string> text = optional_text(object, key);
  if (!text) throw Unreadable{std::string("it has no \"") + key + "\""};
  return *text;
}

// No "platforms" member, or no entry for this platform, means no package rather than a failure; an
// entry that is present but not an object is a failure.
std::optional<Package> package_of(const json& feed, const std::string& platform) {
  const json* packages = member(feed, "platforms");
  if (!packages) return std::nullopt;
  if (!packages->is_object()) throw Unreadable{"its package list is not an object"};
  const json* entry = member(*packages, platform.c_str());
  if (!entry) return std::nullopt;
  if (!entry->is_object()) throw Unreadable{"the package of " + platform + " is not an object"};
  return Package{required_text(*entry, "url"), required_text(*entry, "signature")};
}

Feed read_feed(const json& feed, const std::string& platform) {
  if (!feed.is_object()) throw Unreadable{"it is not a JSON object"};
  const std::string version_text = required_text(feed, "version");
  std::optional<Version> version = parse_version(version_text);
  if (!version) throw Unreadable{"its version \"" + version_text + "\" is not a version number"};
  std::optional<ReleaseDate> date;
  if (const std::optional<std::string> stamp = optional_text(feed, "pub_date")) {
    date = parse_rfc3339(*stamp);
    if (!date) throw Unreadable{"its date \"" + *stamp + "\" is not an RFC 3339 time"};
  }
  return Feed{std::move(*version), optional_text(feed, "notes"), date, package_of(feed, platform)};
}

}  // namespace

std::variant<Feed, std::string> parse_feed(std::string_view text, const std::string& platform) {
  // With exceptions off, a syntax error yields a discarded value rather than a throw.
  const json feed = json::parse(text, nullptr, false);
  if (feed.is_discarded()) return std::string("the update feed is not JSON");
  try {
    return read_feed(feed, platform);
  } catch (const Unreadable& failure) {
    return "the update feed cannot be read: " + failure.why;
  }
}

}  // namespace update
