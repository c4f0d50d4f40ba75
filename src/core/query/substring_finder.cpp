/*
 * Implements the prepared byte-substring search: the constructor picks find_avx2 or find_portable
 * once, and every find then calls through that pointer. find_avx2 screens 32 start positions per
 * step and hands the starts left over at the end to find_portable.
 */
#include "core/query/substring_finder.h"

#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace query {

namespace {

const char* find_portable(std::string_view needle, const char* from, const char* end) {
  // An empty range holds only the empty needle.
  if (from >= end) return needle.empty() ? from : nullptr;
  return static_cast<const char*>(memmem(from, size_t(end - from), needle.data(), needle.size()));
}

#if defined(__x86_64__)

__attribute__((target("avx2"))) const char* find_avx2(std::string_view needle, const char* from,
                                                      const char* end) {
  const size_t k = needle.size();
  // memchr is vectorised already, and a needle this short has no last byte apart from its first.
  if (k < 2) return find_portable(needle, from, end);
  const __m256i first = _mm256_set1_epi8(needle.front());
  const __m256i last = _mm256_set1_epi8(needle.back());
  const char* middle = needle.data() + 1;
  const char* p = from;
  // Each step tests the starts p..p+31; the farthest byte it reads is p + 31 + k - 1.
  for (; end - p >= std::ptrdiff_t(32 + k - 1); p += 32) {
    const __m256i head = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i tail = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + k - 1));
    // Bit i is set where start p + i has both the needle's first and its last byte.
    uint32_t mask = uint32_t(_mm256_movemask_epi8(
        _mm256_and_si256(_mm256_cmpeq_epi8(head, first), _mm256_cmpeq_epi8(tail, last))));
    while (mask != 0) {
      const unsigned bit = unsigned(__builtin_ctz(mask));
      // The lowest bit is tried first, so the earliest match in the step is returned; for k = 2
      // the middle is empty and a memcmp of 0 bytes always matches.
      if (std::memcmp(p + bit + 1, middle, k - 2) == 0) return p + bit;
      mask &= mask - 1;
    }
  }
  // The last starts, too close to end for two full 32-byte loads.
  return find_portable(needle, p, end);
}

#endif

}  // namespace

bool SubstringFinder::simd_available() {
#if defined(__x86_64__)
  static const bool avx2 = __builtin_cpu_supports("avx2");
  return avx2;
#else
  return false;
#endif
}

SubstringFinder::SubstringFinder(std::string_view needle, Path path) : needle_(needle), find_(find_portable) {
#if defined(__x86_64__)
  if (path == Path::kFastest && simd_available()) find_ = find_avx2;
#else
  (void)path;
#endif
}

}  // namespace query
