// std::stable_sort spread over a number of threads: the plain parallel form a peer would write,
// the anchor that the program's own sorts are measured against.
//
// The range is cut into one run per thread, each run stable-sorted on its thread; then runs are
// merged pairwise, round by round, each merge itself cut into pieces of equal output so that
// every round keeps all the threads busy. A piece's start in each run is found by binary search
// with ties going to the left run, and std::merge takes the left run's element on a tie, so the
// whole stays stable.
#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <thread>
#include <vector>

namespace bench {

namespace detail {

inline void on_threads(size_t count, const std::function<void(size_t)>& work) {
  std::vector<std::jthread> threads;
  for (size_t i = 0; i < count; ++i) threads.emplace_back(work, i);
}

// How many of the first `k` outputs of the stable merge of a and b come from a.
template <typename It, typename Less>
size_t taken_from_left(It a, size_t na, It b, size_t nb, size_t k, Less less) {
  size_t lo = k > nb ? k - nb : 0, hi = std::min(k, na);
  while (lo < hi) {
    const size_t i = lo + (hi - lo) / 2;
    if (!less(b[k - i - 1], a[i])) lo = i + 1;  // a[i] comes before b[k-i-1]: take more from a
    else hi = i;
  }
  return lo;
}

}  // namespace detail

template <typename T, typename Less>
void stable_sort_on_threads(std::vector<T>& items, size_t threads, Less less) {
  const size_t n = items.size();
  threads = std::max<size_t>(1, std::min(threads, n));
  std::vector<size_t> cut(threads + 1);
  for (size_t i = 0; i <= threads; ++i) cut[i] = n * i / threads;
  detail::on_threads(threads, [&](size_t i) { std::stable_sort(items.begin() + cut[i], items.begin() + cut[i + 1], less); });

  std::vector<T> other(n);
  std::vector<T>* from = &items;
  std::vector<T>* to = &other;
  for (size_t width = 1; width < threads; width *= 2) {
    detail::on_threads(threads, [&](size_t piece) {
      // The merges of this round, each of runs [first, middle) and [middle, last), share out the
      // threads by output position: piece p writes outputs [n*p/threads, n*(p+1)/threads).
      const size_t out_begin = n * piece / threads, out_end = n * (piece + 1) / threads;
      for (size_t run = 0; run < threads; run += 2 * width) {
        const size_t first = cut[run], middle = cut[std::min(run + width, threads)],
                     last = cut[std::min(run + 2 * width, threads)];
        const size_t begin = std::max(out_begin, first), end = std::min(out_end, last);
        if (begin >= end) continue;
        const auto a = from->begin() + first, b = from->begin() + middle;
        const size_t na = middle - first, nb = last - middle;
        const size_t i0 = detail::taken_from_left(a, na, b, nb, begin - first, less);
        const size_t i1 = detail::taken_from_left(a, na, b, nb, end - first, less);
        const size_t j0 = begin - first - i0, j1 = end - first - i1;
        std::merge(a + i0, a + i1, b + j0, b + j1, to->begin() + begin, less);
      }
    });
    std::swap(from, to);
  }
  if (from != &items) items = std::move(*from);
}

}  // namespace bench
