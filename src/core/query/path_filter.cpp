#include "core/query/path_filter.h"

#include <algorithm>

#include "base/text/lower.h"

namespace query {

namespace {

// A folder's answer: bit 31 set for the plain case, bits 24..30 the number of names in its path,
// bits 0..23 the terms that occur in the root or in a name along its chain. 0 means not plain.
constexpr uint32_t kPlain = uint32_t{1} << 31;
constexpr unsigned kNamesShift = 24;
constexpr uint32_t kTermBits = (uint32_t{1} << kNamesShift) - 1;
constexpr size_t kMaxTerms = kNamesShift;
constexpr unsigned kMaxNames = 128;
constexpr size_t kInitialFolders = 4096;  // path_of_frn keeps at most this many innermost names
constexpr uint64_t kFrnLimit = uint64_t{1} << 48;

unsigned names_of(uint32_t answer) { return (answer >> kNamesShift) & 0x7F; }

// log2 of a power of two of at least twice that many slots.
unsigned slot_bits_for(size_t entries) {
  unsigned bits = 4;
  while ((size_t{1} << bits) < entries * 2) ++bits;
  return bits;
}

}  // namespace

// A row reaching the filter brings about two folders the table has not met yet.
// The table starts small and grows in keep(): most rows share their folders.
PathFilter::Folders::Folders(size_t rows_to_test)
    : bits_(slot_bits_for(std::min<size_t>(rows_to_test * 2, kInitialFolders))), slots_(size_t{1} << bits_) {}

PathFilter::Folders::Slot& PathFilter::Folders::slot(uint64_t frn) {
  const size_t mask = slots_.size() - 1;
  // Fibonacci hashing: the top bits of the product spread the nearly sequential numbers of a
  // scan over the whole table.
  for (size_t i = size_t((frn * 0x9E3779B97F4A7C15ULL) >> (64 - bits_));; i = (i + 1) & mask)
    if (!slots_[i].used || slots_[i].frn == frn) return slots_[i];
}

void PathFilter::Folders::keep(uint64_t frn, uint32_t answer) {
  if ((used_ + 1) * 2 > slots_.size()) {
    std::vector<Slot> old(slots_.size() * 2);
    old.swap(slots_);
    ++bits_;
    for (const Slot& s : old)
      if (s.used) slot(s.frn) = s;
  }
  Slot& s = slot(frn);
  used_ += !s.used;
  s = {frn, answer, true};
}

PathFilter::PathFilter(const mft::VolumeIndex& index, const std::vector<std::string>& path_terms,
                       const std::vector<std::string>& not_terms)
    : index_(index), path_terms_(path_terms.begin(), path_terms.end()), not_terms_(not_terms.begin(), not_terms.end()) {
  auto has_slash = [](const std::string& term) { return term.find('/') != std::string::npos; };
  plain_terms_ = path_terms.size() + not_terms.size() <= kMaxTerms &&
                 std::none_of(path_terms.begin(), path_terms.end(), has_slash) &&
                 std::none_of(not_terms.begin(), not_terms.end(), has_slash);
  if (!plain_terms_) return;
  path_mask_ = (uint32_t{1} << path_terms.size()) - 1;
  not_mask_ = ((uint32_t{1} << not_terms.size()) - 1) << path_terms.size();
  root_bits_ = own_bits(text::lower(index.root));
}

uint32_t PathFilter::own_bits(std::string_view text) const {
  uint32_t bits = 0, bit = 1;
  for (const auto* list : {&path_terms_, &not_terms_})
    for (const SubstringFinder& term : *list) {
      if (term.occurs_in(text)) bits |= bit;
      bit <<= 1;
    }
  return bits;
}

// depth counts the folders below this one in the current walk, so that a looping chain ends. A
// folder given up on only because the walk ran too deep is kept as not plain: that costs a
// fallback for the rows below it, never a wrong answer.
uint32_t PathFilter::folder_answer(uint64_t frn, unsigned depth, Folders& folders) const {
  if (const Folders::Slot& known = folders.slot(frn); known.used) return known.answer;
  uint32_t answer = 0;
  const uint32_t row = index_.frn_index.find(frn);
  if (row != mft::FrnMap::kNone && depth < kMaxNames) {
    const uint64_t parent = index_.rows[row].parent;
    const uint32_t up = parent == mft::kRootFrn ? kPlain | root_bits_ : folder_answer(parent, depth + 1, folders);
    // Room for this folder's name and one more: the rows below it need theirs too.
    if ((up & kPlain) && names_of(up) + 2 <= kMaxNames)
      answer = kPlain | ((names_of(up) + 1) << kNamesShift) | (up & kTermBits) | own_bits(index_.lower_name(row));
  }
  folders.keep(frn, answer);
  return answer;
}

bool PathFilter::passes(uint32_t row, Folders& folders) const {
  const mft::Entry& e = index_.rows[row];
  if (!plain_terms_ || e.frn >= kFrnLimit) return passes_full_path(row);
  const uint32_t up = e.parent == mft::kRootFrn ? kPlain | root_bits_ : folder_answer(e.parent, 1, folders);
  if (!(up & kPlain)) return passes_full_path(row);
  const uint32_t bits = (up & kTermBits) | own_bits(index_.lower_name(row));
  return (bits & path_mask_) == path_mask_ && (bits & not_mask_) == 0;
}

bool PathFilter::passes_full_path(uint32_t row) const {
  const std::string path = text::lower(index_.path_of_frn(index_.rows[row].frn));
  auto in_path = [&](const SubstringFinder& term) { return term.occurs_in(path); };
  return std::all_of(path_terms_.begin(), path_terms_.end(), in_path) &&
         std::none_of(not_terms_.begin(), not_terms_.end(), in_path);
}

}  // namespace query
