// Compact JSON text for command replies and event payloads.
//
// A reply is written in one pass straight from the records into one growing string, never
// through a tree of JSON values: lists of a thousand rows go from the rows to the text. The
// text is compact RFC 8259 JSON: no blank between tokens and no trailing line break.
//
// Invariants of every writer here:
// - Texts are escaped minimally: quotation mark and backslash get a backslash, the control
//   characters U+0008/09/0A/0C/0D become \b \t \n \f \r, the other ones below U+0020 \u00xx with
//   lower-case digits; everything else, "/" and non-ASCII included, is copied as its bytes.
// - The text is UTF-8 whatever a string holds: bytes that are not (a name on disk that a system
//   message quotes) are spelled with U+FFFD as the indexes spell names (base/text/utf8.h), so a
//   page that sends the text back names the same file (base/spelled_path.h).
// - Integers are exact over their whole range (up to 39 digits for 128-bit values), with no
//   exponent or fraction; doubles take the shortest form that reads back to the same value, and
//   a double that is not finite is null, so writing never fails.
// - An empty optional is null, never a missing member; an object writes members in the order of
//   the calls, which is the record's declared field order.
//
// `append(out, value)` writes any value made of the kinds above: booleans, integers, doubles,
// texts, optionals, lists (arrays), pairs and tuples (arrays), and records, which supply
// `void append_json(std::string&, const Record&)` in their own namespace. A
// std::filesystem::path does not compile: its text must be chosen by the caller.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <ranges>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

namespace reply {

using uint128 = unsigned __int128;

void append_null(std::string& out);
void append_bool(std::string& out, bool value);
void append_int(std::string& out, int64_t value);
void append_uint(std::string& out, uint64_t value);
void append_uint128(std::string& out, uint128 value);
void append_double(std::string& out, double value);
void append_string(std::string& out, std::string_view utf8);

template <typename T>
void append(std::string& out, const T& value);

// A path is a range of paths, so the generic writer would write its components as a list. It
// has no JSON form of its own: write path.string() (or the text that the record stores).
void append(std::string& out, const std::filesystem::path& value) = delete;

// An object under construction: "{" when made, "}" at close(). It knows whether it has a member
// yet, so keyed writers can add members without knowing their neighbours.
class Object {
 public:
  explicit Object(std::string& out) : out_(out) { out_.push_back('{'); }

  // Starts a member ("," unless it is the first, the key, ":"); the caller appends the value.
  std::string& key(std::string_view name);

  template <typename T>
  Object& field(std::string_view name, const T& value) {
    append(key(name), value);
    return *this;
  }

  void close() { out_.push_back('}'); }

 private:
  std::string& out_;
  bool has_member_ = false;
};

// An array under construction: "[" when made, "]" at close().
class Array {
 public:
  explicit Array(std::string& out) : out_(out) { out_.push_back('['); }

  // Starts an element ("," unless it is the first); the caller appends the value.
  std::string& element();

  template <typename T>
  Array& item(const T& value) {
    append(element(), value);
    return *this;
  }

  void close() { out_.push_back(']'); }

 private:
  std::string& out_;
  bool has_element_ = false;
};

namespace detail {
template <typename T>
inline constexpr bool is_optional = false;
template <typename T>
inline constexpr bool is_optional<std::optional<T>> = true;

template <typename T>
inline constexpr bool is_tuple = false;
template <typename A, typename B>
inline constexpr bool is_tuple<std::pair<A, B>> = true;
template <typename... Ts>
inline constexpr bool is_tuple<std::tuple<Ts...>> = true;
}  // namespace detail

template <typename T>
void append(std::string& out, const T& value) {
  if constexpr (std::is_same_v<T, bool>) {
    append_bool(out, value);
  } else if constexpr (std::is_same_v<T, uint128>) {
    append_uint128(out, value);
  } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
    append_int(out, value);
  } else if constexpr (std::is_integral_v<T>) {
    append_uint(out, value);
  } else if constexpr (std::is_floating_point_v<T>) {
    append_double(out, double(value));
  } else if constexpr (std::is_same_v<T, std::nullopt_t> || std::is_null_pointer_v<T>) {
    append_null(out);
  } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
    append_string(out, value);
  } else if constexpr (detail::is_optional<T>) {
    if (value) append(out, *value);
    else append_null(out);
  } else if constexpr (detail::is_tuple<T>) {
    Array array(out);
    std::apply([&](const auto&... parts) { (array.item(parts), ...); }, value);
    array.close();
  } else if constexpr (std::ranges::range<T>) {
    Array array(out);
    for (const auto& element : value) array.item(element);
    array.close();
  } else {
    append_json(out, value);  // a record, found by argument-dependent lookup
  }
}

// The JSON text of one value.
template <typename T>
std::string encode(const T& value) {
  std::string out;
  append(out, value);
  return out;
}

}  // namespace reply
