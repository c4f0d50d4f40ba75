// Typed arguments of a command, read from the page's argument object by the bridge's rules.
//
// A command's row lists its arguments as (key, type, required or optional); ArgReader reads
// them one at a time, in the row's order, and the first failure ends the request with one of
// the bridge's error texts below. The rules:
// - Keys are exact; keys the row does not list are ignored. A payload that is not an object
//   has no keys.
// - Required: a missing key is the missing-key error; JSON null is an ill-typed value.
//   Optional: a missing key and JSON null both mean absent.
// - Unsigned integers accept only whole JSON numbers written without fraction or exponent
//   (1.0 and 1e2 are refused, as the JSON reader keeps them as floating point), not negative,
//   within the type's range. A character is a string of exactly one Unicode code point. A list
//   fails at its first element of the wrong type.
// - A path is a string that names a file for the program: absolute, without a NUL byte
//   (base/page_path.h). A path text is only compared with paths (an exclude, a typed path to
//   look up) and may be relative or padded, but holds no NUL byte either.
// - A raw byte payload fails at the first argument read; a command without arguments never
//   looks at its payload.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/request/request.h"

namespace dispatch::args {

// The argument types. Each names the C++ value a body receives.
struct Text {
  using Value = std::string;
};
struct Char {  // the one character, as its UTF-8 bytes
  using Value = std::string;
};
struct Bool {
  using Value = bool;
};
struct U32 {
  using Value = uint32_t;
};
struct U64 {
  using Value = uint64_t;
};
struct TextList {
  using Value = std::vector<std::string>;
};
struct Path {
  using Value = std::string;
};
struct PathList {
  using Value = std::vector<std::string>;
};
struct PathText {
  using Value = std::string;
};
struct U32List {
  using Value = std::vector<uint32_t>;
};
// A list of JSON objects, each handed on whole: a command whose items carry several members
// reads them itself, with the converters below.
struct ObjectList {
  using Value = std::vector<nlohmann::json>;
};

// One argument of a command's row: its key, its type and whether it may be absent.
template <typename Type>
struct Required {
  using Out = typename Type::Value;
  std::string_view key;
};
template <typename Type>
struct Optional {
  using Out = std::optional<typename Type::Value>;
  std::string_view key;
};

template <typename Type>
constexpr Required<Type> req(std::string_view key) {
  return {key};
}
template <typename Type>
constexpr Optional<Type> opt(std::string_view key) {
  return {key};
}

// Converts one JSON value; on a wrong type or range returns the reader's description of the
// fault (e.g. "invalid type: floating point `10.0`, expected an unsigned 64-bit integer").
std::optional<std::string> convert(Text, const nlohmann::json& value, std::string& out);
std::optional<std::string> convert(Char, const nlohmann::json& value, std::string& out);
std::optional<std::string> convert(Bool, const nlohmann::json& value, bool& out);
std::optional<std::string> convert(U32, const nlohmann::json& value, uint32_t& out);
std::optional<std::string> convert(U64, const nlohmann::json& value, uint64_t& out);
std::optional<std::string> convert(TextList, const nlohmann::json& value, std::vector<std::string>& out);
std::optional<std::string> convert(U32List, const nlohmann::json& value, std::vector<uint32_t>& out);
std::optional<std::string> convert(Path, const nlohmann::json& value, std::string& out);
std::optional<std::string> convert(PathList, const nlohmann::json& value, std::vector<std::string>& out);
std::optional<std::string> convert(PathText, const nlohmann::json& value, std::string& out);
std::optional<std::string> convert(ObjectList, const nlohmann::json& value, std::vector<nlohmann::json>& out);

// The bridge's error texts.
std::string missing_key_message(std::string_view command, std::string_view key);
std::string invalid_arg_message(std::string_view command, std::string_view key, std::string_view description);
std::string raw_bytes_message(std::string_view command);

// Reads the arguments of one request. After the first failed read, error() holds its text.
class ArgReader {
 public:
  ArgReader(std::string_view command, const request::Payload& payload) : command_(command), payload_(payload) {}

  template <typename Type>
  bool read(Required<Type> arg, typename Type::Value& out) {
    const nlohmann::json* value = find(arg.key, true);
    return value && converted(arg.key, convert(Type{}, *value, out));
  }

  template <typename Type>
  bool read(Optional<Type> arg, std::optional<typename Type::Value>& out) {
    const nlohmann::json* value = find(arg.key, false);
    if (!value || value->is_null()) return error_.empty();
    return converted(arg.key, convert(Type{}, *value, out.emplace()));
  }

  const std::string& error() const { return error_; }

 private:
  // The value under `key`, or null: when it is missing (an error if required) or the payload is
  // raw bytes (an error).
  const nlohmann::json* find(std::string_view key, bool required);
  bool converted(std::string_view key, std::optional<std::string> description);

  std::string_view command_;
  const request::Payload& payload_;
  std::string error_;
};

}  // namespace dispatch::args
