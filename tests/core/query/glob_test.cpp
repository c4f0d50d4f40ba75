/*
 * Checks glob_match, where "*" matches any run of bytes and "?" exactly one byte, against a table.
 * It is also compared with literal_first_glob on random names that hold no "*".
 * for_each_literal_run must yield the runs between wildcards.
 */
#include "core/query/glob.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

namespace query {
namespace {

struct GlobCase {
  const char* pattern;
  const char* name;
  bool matches;
};

TEST(QueryGlob, Table) {
  const GlobCase cases[] = {
      {"", "", true},           {"", "a", false},          {"*", "", true},
      {"*", "anything", true},  {"**", "x", true},         {"a**", "a", true},
      {"a*c", "abc", true},     {"a*c", "ac", true},       {"a*c", "axxc", true},
      {"a*c", "abd", false},    {"a*c", "xabc", false},    {"a*b*c", "axbyc", true},
      {"a*b*c", "axcyb", false}, {"*ab", "aab", true},     {"*a*a*b", "aaaaaaaaaaaaaaaaaaaa", false},
      {"???", "abc", true},     {"???", "ab", false},      {"???", "abcd", false},
      {"??", "\u00E9", true},   {"?", "\u00E9", false},    {"*?", "", false},
      {"*?", "x", true},        {"?*", "x", true},         {"x?y", "x?y", true},
      {"x?y", "xzy", true},     {"*.jpg", "photo.jpg", true}, {"*.jpg", "photo.jpg.bak", false},
      {"*.txt", ".txt", true},
      // A "*" in the pattern is a wildcard even where the name holds a "*".
      {"*.txt", "*a.txt", true}, {"*", "*abc", true},     {"a*c", "a*xc", true},
      {"*", "**", true},        {"a*", "a*", true},        {"\\*", "\\x", true},
  };
  for (const GlobCase& c : cases)
    EXPECT_EQ(glob_match(c.pattern, c.name), c.matches) << c.pattern << " vs " << c.name;
}

// The matcher that tests a literal byte before "*": wrong for names holding "*", and the
// reference for every other name.
bool literal_first_glob(std::string_view pattern, std::string_view name) {
  size_t p = 0, n = 0;
  bool has_back = false;
  size_t back_p = 0, back_n = 0;
  while (n < name.size()) {
    // A literal or "?" is tried before "*". Given a "*" in the name facing a "*" in the pattern,
    // this branch consumes it as a literal.
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      // Remembers the pattern position after the star and the name position where the star began,
      // with the star matching nothing so far.
      has_back = true;
      back_p = p + 1;
      back_n = n;
      ++p;
    } else if (has_back) {
      // Backtracks: the last star absorbs one more name byte, and matching resumes after it.
      n = ++back_n;
      p = back_p;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

TEST(QueryGlob, AgreesWithLiteralFirstMatchingOnNamesWithoutStar) {
  std::mt19937 rng(7);
  auto random_text = [&](const char* alphabet, size_t max_len) {
    std::string s(std::uniform_int_distribution<size_t>(0, max_len)(rng), ' ');
    for (char& c : s) c = alphabet[std::uniform_int_distribution<size_t>(0, std::strlen(alphabet) - 1)(rng)];
    return s;
  };
  for (int i = 0; i < 20000; ++i) {
    const std::string pattern = random_text("ab*?", 7);
    // Names come from "ab?" and never hold "*", the only case where the two matchers may differ. A
    // "?" in a name is still exercised.
    const std::string name = random_text("ab?", 8);
    ASSERT_EQ(glob_match(pattern, name), literal_first_glob(pattern, name)) << pattern << " vs " << name;
  }
}

TEST(QueryGlob, LiteralRuns) {
  std::vector<std::string> runs;
  // Runs are split at both "*" and "?", and empty runs between adjacent wildcards are skipped.
  for_each_literal_run("*ab?cde**f", [&](std::string_view run) { runs.emplace_back(run); });
  EXPECT_EQ(runs, (std::vector<std::string>{"ab", "cde", "f"}));
  runs.clear();
  for_each_literal_run("*?*", [&](std::string_view run) { runs.emplace_back(run); });
  EXPECT_TRUE(runs.empty());
}

}  // namespace
}  // namespace query
