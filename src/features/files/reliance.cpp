/*
 * Turns the request's check objects into a map from each item's path to what it relies on, reading
 * every member through the dispatch argument converters. Members are read in a fixed order, the
 * path first, then the kind and the kind's own members, so the first fault met is the one
 * returned, tagged with the index of its check.
 */
#include "features/files/reliance.h"

#include <optional>

#include "app/dispatch/args.h"

namespace files {

namespace {

using dispatch::args::convert;
namespace args = dispatch::args;

// Reads member `key` of one check with the argument converters; the fault names the member.
template <typename Type, typename Value>
std::optional<std::string> member(const nlohmann::json& check, const char* key, Value& out) {
  const auto it = check.find(key);
  if (it == check.end()) return std::string("missing member `") + key + "`";
  // The converter's own fault text follows the member's name, so the page learns which member was
  // ill-typed.
  if (auto fault = convert(Type{}, *it, out)) return "`" + std::string(key) + "`: " + *fault;
  return std::nullopt;
}

// The same for a member that may be left out (or null): `out` stays empty then.
template <typename Type, typename Value>
std::optional<std::string> optional_member(const nlohmann::json& check, const char* key, std::optional<Value>& out) {
  const auto it = check.find(key);
  // A null member counts as left out, so `out` is emplaced only when there is a value to convert.
  if (it == check.end() || it->is_null()) return std::nullopt;
  return member<Type>(check, key, out.emplace());
}

std::optional<std::string> read_kind(const nlohmann::json& check, Reliance& out) {
  std::string kind;
  if (auto fault = member<args::Text>(check, "kind", kind)) return fault;
  if (kind == "copy") {
    out.kind = Reliance::Kind::kCopy;
    if (auto fault = member<args::Text>(check, "hash", out.hash)) return fault;
    return member<args::PathList>(check, "copies", out.copies);
  }
  if (kind == "audited") {
    out.kind = Reliance::Kind::kAudited;
    if (auto fault = member<args::Path>(check, "folder", out.folder)) return fault;
    if (auto fault = member<args::Bool>(check, "ignoreDotfiles", out.ignore_dotfiles)) return fault;
    // skippedDotfiles is read whenever it is present, whatever ignoreDotfiles says.
    return optional_member<args::U64>(check, "skippedDotfiles", out.skipped_dotfiles);
  }
  if (kind == "empty") {
    out.kind = Reliance::Kind::kEmpty;
    // An empty-folder check carries nothing further; any other members it has are not read.
    return std::nullopt;
  }
  return "unknown kind \"" + kind + "\"";
}

}  // namespace

std::variant<Reliances, std::string> read_reliances(const std::vector<nlohmann::json>& checks) {
  Reliances out;
  for (size_t i = 0; i < checks.size(); ++i) {
    std::string path;
    Reliance reliance;
    std::optional<std::string> fault = member<args::Path>(checks[i], "path", path);
    if (!fault) fault = read_kind(checks[i], reliance);
    if (fault) return *fault + " at index " + std::to_string(i);
    // A path checked twice keeps its last check, since insert_or_assign replaces the earlier one.
    out.insert_or_assign(std::move(path), std::move(reliance));
  }
  return out;
}

}  // namespace files
