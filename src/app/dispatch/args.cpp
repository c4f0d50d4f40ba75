/*
 * Turns the JSON values of a request's argument object into the typed values of args.h and words
 * the bridge's error texts. Each convert overload checks one argument type and returns a fault
 * description or nothing. ArgReader::find locates the key, and ArgReader::converted turns a
 * description into the recorded error, so error() gives the caller the failure's text.
 */
#include "app/dispatch/args.h"

#include <variant>

#include "base/page_path.h"

namespace dispatch::args {

namespace {

using nlohmann::json;

// Named in the expected part of a fault, e.g. "..., expected an unsigned 32-bit integer".
constexpr std::string_view kU32 = "an unsigned 32-bit integer";
constexpr std::string_view kU64 = "an unsigned 64-bit integer";

// The value as the reader's descriptions name it: its JSON kind and, for scalars, its text.
std::string describe(const json& value) {
  // Dumps compactly, replacing invalid UTF-8 instead of throwing, so describing a value cannot
  // itself fail; a string's dump keeps its quotes, which is why strings get no backticks below.
  const auto text = [&] { return value.dump(-1, ' ', false, json::error_handler_t::replace); };
  switch (value.type()) {
    case json::value_t::null:
      return "null";
    case json::value_t::boolean:
      return "boolean `" + text() + "`";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
      return "integer `" + text() + "`";
    case json::value_t::number_float:
      return "floating point `" + text() + "`";
    case json::value_t::string:
      return "string " + text();
    case json::value_t::array:
      return "an array";
    case json::value_t::object:
      return "an object";
    default:
      return "a binary value";
  }
}

std::string invalid_type(const json& value, std::string_view expected) {
  return "invalid type: " + describe(value) + ", expected " + std::string(expected);
}

std::string invalid_value(const json& value, std::string_view expected) {
  return "invalid value: " + describe(value) + ", expected " + std::string(expected);
}

// A whole number without fraction or exponent, 0 to max. The reader keeps a number written with
// either as floating point, so 1.0 and 1e2 are refused by their type.
std::optional<std::string> convert_unsigned(const json& value, uint64_t max, std::string_view expected, uint64_t& out) {
  // Checked first because the library also counts an unsigned value as an integer, so the signed
  // branch below sees only literals the reader stored as signed.
  if (value.is_number_unsigned()) {
    out = value.get<uint64_t>();
  } else if (value.is_number_integer()) {  // a signed literal: negative, or -0
    if (value.get<int64_t>() < 0) return invalid_value(value, expected);
    // Only -0 gets here, since the reader keeps a non-negative literal as unsigned.
    out = 0;
  } else {
    return invalid_type(value, expected);
  }
  // e.g. 4294967296 against U32's limit gives "invalid value: integer `4294967296`, expected an
  // unsigned 32-bit integer".
  if (out > max) return invalid_value(value, expected);
  return std::nullopt;
}

size_t code_points(std::string_view utf8) {
  size_t count = 0;
  // Counts every byte that is not a UTF-8 continuation byte (10xxxxxx), so each code point counts
  // once: "é" as 0xC3 0xA9 counts 1.
  for (const char c : utf8) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return count;
}

template <typename Element, typename Value>
std::optional<std::string> convert_list(const json& value, std::string_view expected, std::vector<Value>& out) {
  if (!value.is_array()) return invalid_type(value, expected);
  // Elements convert in place; on a fault the list stays partly filled, and the element's own
  // description gets its index, e.g. ["a", 3] as TextList gives "invalid type: integer `3`,
  // expected a string at index 1".
  out.resize(value.size());
  for (size_t i = 0; i < value.size(); ++i)
    if (auto fault = convert(Element{}, value[i], out[i])) return *fault + " at index " + std::to_string(i);
  return std::nullopt;
}

}  // namespace

std::optional<std::string> convert(Text, const json& value, std::string& out) {
  if (!value.is_string()) return invalid_type(value, "a string");
  out = value.get<std::string>();
  return std::nullopt;
}

std::optional<std::string> convert(Char, const json& value, std::string& out) {
  constexpr std::string_view kExpected = "a single character";
  if (!value.is_string()) return invalid_type(value, kExpected);
  // Counts code points, not bytes, so a multi-byte character passes while "" or "ab" are invalid
  // values.
  if (code_points(value.get_ref<const std::string&>()) != 1) return invalid_value(value, kExpected);
  out = value.get<std::string>();
  return std::nullopt;
}

std::optional<std::string> convert(Bool, const json& value, bool& out) {
  if (!value.is_boolean()) return invalid_type(value, "a boolean");
  out = value.get<bool>();
  return std::nullopt;
}

std::optional<std::string> convert(U32, const json& value, uint32_t& out) {
  uint64_t wide = 0;
  // Goes through the 64-bit check with the 32-bit limit, so the narrowing cast below never cuts a
  // value.
  if (auto fault = convert_unsigned(value, UINT32_MAX, kU32, wide)) return fault;
  out = static_cast<uint32_t>(wide);
  return std::nullopt;
}

std::optional<std::string> convert(U64, const json& value, uint64_t& out) {
  return convert_unsigned(value, UINT64_MAX, kU64, out);
}

std::optional<std::string> convert(TextList, const json& value, std::vector<std::string>& out) {
  return convert_list<Text>(value, "a list of strings", out);
}

std::optional<std::string> convert(U32List, const json& value, std::vector<uint32_t>& out) {
  return convert_list<U32>(value, "a list of unsigned 32-bit integers", out);
}

std::optional<std::string> convert(Path, const json& value, std::string& out) {
  if (auto fault = convert(Text{}, value, out)) return fault;
  // A well-typed string can still break the path rules; platform::page_path_fault's text, if any,
  // becomes the fault.
  return platform::page_path_fault(out);
}

std::optional<std::string> convert(PathList, const json& value, std::vector<std::string>& out) {
  // Each element is checked as a Path, but a non-array is described with the same expected text as
  // a TextList.
  return convert_list<Path>(value, "a list of strings", out);
}

std::optional<std::string> convert(PathText, const json& value, std::string& out) {
  if (auto fault = convert(Text{}, value, out)) return fault;
  return platform::nul_fault(out);
}

std::optional<std::string> convert(ObjectList, const json& value, std::vector<json>& out) {
  if (!value.is_array()) return invalid_type(value, "a list of objects");
  // Cleared and refilled by copies, so after a failure only the objects before the bad element
  // remain.
  out.clear();
  for (size_t i = 0; i < value.size(); ++i) {
    // e.g. [{}, 1] gives "invalid type: integer `1`, expected an object at index 1".
    if (!value[i].is_object()) return invalid_type(value[i], "an object") + " at index " + std::to_string(i);
    out.push_back(value[i]);
  }
  return std::nullopt;
}

std::string missing_key_message(std::string_view command, std::string_view key) {
  return "missing required key " + std::string(key) + " for command " + std::string(command);
}

std::string invalid_arg_message(std::string_view command, std::string_view key, std::string_view description) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) +
         "`: " + std::string(description);
}

std::string raw_bytes_message(std::string_view command) {
  return "command " + std::string(command) + " expected a JSON payload, got raw bytes";
}

const json* ArgReader::find(std::string_view key, bool required) {
  // A raw byte payload sets the error even for an optional key, so an Optional read sees a
  // non-empty error_ and returns false.
  const json* object = std::get_if<json>(&payload_);
  if (!object) {
    error_ = raw_bytes_message(command_);
    return nullptr;
  }
  // A JSON payload that is not an object has no keys, so every key counts as missing.
  if (object->is_object())
    if (const auto it = object->find(key); it != object->end()) return &*it;
  // A missing optional key only yields null and leaves error_ as it was.
  if (required) error_ = missing_key_message(command_, key);
  return nullptr;
}

bool ArgReader::converted(std::string_view key, std::optional<std::string> description) {
  // True only when there is no description; route's && fold stops at the first false, so error_
  // keeps the first failure.
  if (description) error_ = invalid_arg_message(command_, key, *description);
  return !description;
}

}  // namespace dispatch::args
