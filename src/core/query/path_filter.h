// The path and not terms of a query: every path term must occur in a row's lower-case full path,
// no not term may.
//
// Building that path walks the row's whole parent chain, a few cache misses per folder, and was
// most of the time of such a query. But a term without "/" cannot span two components of a
// path, since a "/" stands between every two, so it occurs in the lower-case path exactly when it
// occurs in the lower-case root or in the lower-case name of the row or of one of its folders.
// Lower-casing works component by component because "/" is neither cased nor case-ignorable and
// so ends every casing context (in the root locale the only one is the final sigma), and the name
// blob holds each name lower-cased with that same mapping. So each folder's answer, one bit per
// term, is worked out once from its own name and its parent's answer and then kept: the rows
// that reach this filter share their upper folders, and a row needs only its parent's answer and
// its own name.
//
// That shortcut covers the plain case: terms without "/" (at most 24 of them), a row whose frn
// fits 48 bits, and a chain of live rows that reaches the root within the 128 names a path keeps.
// Everything else tests text::lower(path_of_frn(frn)) itself, so the answer is the same either
// way.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/mft/volume_index.h"
#include "core/query/substring_finder.h"

namespace query {

class PathFilter {
 public:
  // The answers kept for folders, by frn; one per thread, shared by the rows that thread tests.
  // Key and answer share a slot, so a lookup costs one cache miss, not two.
  class Folders {
   public:
    explicit Folders(size_t rows_to_test);

   private:
    friend class PathFilter;
    struct Slot {
      uint64_t frn = 0;
      uint32_t answer = 0;  // see path_filter.cpp
      bool used = false;
    };
    // The slot holding frn, or the free slot where it belongs.
    Slot& slot(uint64_t frn);
    void keep(uint64_t frn, uint32_t answer);

    unsigned bits_;            // log2 of the number of slots
    std::vector<Slot> slots_;  // open addressing, at most half full
    size_t used_ = 0;
  };

  PathFilter(const mft::VolumeIndex& index, const std::vector<std::string>& path_terms,
             const std::vector<std::string>& not_terms);

  bool has_terms() const { return !path_terms_.empty() || !not_terms_.empty(); }

  // Whether a live row's full path holds every path term and no not term.
  bool passes(uint32_t row, Folders& folders) const;

 private:
  uint32_t own_bits(std::string_view text) const;
  uint32_t folder_answer(uint64_t frn, unsigned depth, Folders& folders) const;
  bool passes_full_path(uint32_t row) const;

  const mft::VolumeIndex& index_;
  std::vector<SubstringFinder> path_terms_;
  std::vector<SubstringFinder> not_terms_;
  bool plain_terms_ = true;  // no "/" in any term, and few enough for the bits
  uint32_t root_bits_ = 0;   // the terms that occur in the lower-case root
  uint32_t path_mask_ = 0;   // one bit per path term, then one per not term
  uint32_t not_mask_ = 0;
};

}  // namespace query
