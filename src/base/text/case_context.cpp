/*
 * Finds the nearest code point on either side of a position that is not case-ignorable, using
 * ICU's Case_Ignorable and Cased properties. Each scan steps one whole code point at a time, and a
 * negative value is never treated as ignorable, so the scan stops at it.
 */
#include "base/text/case_context.h"

#include <unicode/uchar.h>

#include "base/text/code_point.h"

namespace text {

namespace {

bool is_case_ignorable(int32_t c) { return c >= 0 && u_hasBinaryProperty(c, UCHAR_CASE_IGNORABLE); }

// Where the last code point before s[end] that is not case-ignorable ends; 0 when none is.
size_t skip_case_ignorable_before(std::string_view s, size_t end) {
  while (end > 0) {
    const CodePoint cp = code_point_before(s, end);
    if (!is_case_ignorable(cp.value)) return end;
    end -= cp.length;
  }
  return 0;
}

}  // namespace

bool is_cased(int32_t c) { return c >= 0 && u_hasBinaryProperty(c, UCHAR_CASED); }

size_t skip_case_ignorable(std::string_view s, size_t i) {
  while (i < s.size()) {
    const CodePoint cp = code_point_at(s, i);
    if (!is_case_ignorable(cp.value)) return i;
    i += cp.length;
  }
  return s.size();
}

int32_t first_not_ignorable_from(std::string_view s, size_t i) {
  const size_t at = skip_case_ignorable(s, i);
  return at < s.size() ? code_point_at(s, at).value : -1;
}

int32_t last_not_ignorable_before(std::string_view s, size_t end) {
  const size_t at = skip_case_ignorable_before(s, end);
  // at is 0 only when every code point before end is case-ignorable, so -1 is returned then.
  return at > 0 ? code_point_before(s, at).value : -1;
}

}  // namespace text
