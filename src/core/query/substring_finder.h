// A prepared byte-substring search, the inner loop of every name search.
//
// On x86-64 CPUs with AVX2 it tests 32 start positions per step by comparing the needle's first
// and last bytes at once and checking the middle only where both agree; names rarely share both,
// so the blob streams through at memory speed. Elsewhere, and for the last few bytes of a range,
// it uses glibc's memmem. The CPU check runs once per process; a binary built here runs on any
// x86-64, and other architectures build the portable path only.
//
// A match always lies wholly inside the searched range, so searching up to a row boundary of the
// name blob never reports a match that runs into the next range.
#pragma once

#include <string>
#include <string_view>

namespace query {

class SubstringFinder {
 public:
  enum class Path { kFastest, kPortable };

  explicit SubstringFinder(std::string_view needle, Path path = Path::kFastest);

  // The start of the first occurrence inside [from, end), or nullptr. An empty needle occurs at
  // from.
  const char* find(const char* from, const char* end) const { return find_(needle_, from, end); }

  bool occurs_in(std::string_view haystack) const {
    return find(haystack.data(), haystack.data() + haystack.size()) != nullptr;
  }

  const std::string& needle() const { return needle_; }

  // Whether this process uses the AVX2 path for kFastest.
  static bool simd_available();

 private:
  using FindFn = const char* (*)(std::string_view needle, const char* from, const char* end);
  std::string needle_;
  FindFn find_;
};

}  // namespace query
