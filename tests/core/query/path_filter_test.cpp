#include "core/query/path_filter.h"

#include <gtest/gtest.h>

#include "base/text/lower.h"
#include "support/index_check.h"

namespace query {
namespace {

bool full_path_passes(const mft::VolumeIndex& index, uint32_t row, const std::vector<std::string>& path_terms,
                      const std::vector<std::string>& not_terms) {
  const std::string path = text::lower(index.path_of_frn(index.rows[row].frn));
  for (const std::string& t : path_terms)
    if (path.find(t) == std::string::npos) return false;
  for (const std::string& t : not_terms)
    if (path.find(t) != std::string::npos) return false;
  return true;
}

// Chains that are plain and chains that are not: sigmas at the edges of components (casing
// stops at "/"), a chain deeper than the 128 names a path keeps, a missing parent, a loop, and a
// frn beyond 48 bits.
mft::VolumeIndex awkward_index(const std::string& root) {
  testing_support::IndexBuilder b;
  b.file("\u039F\u0394\u039F\u03A3/\u03A3\u0391/\u0391\u03A3.TXT", 1, 1);
  b.file("Caf\u00C9/\u0130i/K\u212A", 1, 1);
  std::string deep;
  for (int i = 0; i < 140; ++i) {
    deep += (i ? "/D" : "D") + std::to_string(i);
    b.file(deep + "/f.txt", 1, 1);
  }
  b.raw(900'000, "Lost", 123'456, false);
  b.raw(900'001, "LoopA", 900'002, true);
  b.raw(900'002, "LoopB", 900'001, true);
  b.raw(900'003, "InLoop.txt", 900'001, false);
  b.raw((uint64_t{1} << 48) + 7, "High", mft::kRootFrn, false);
  return b.build(root);
}

struct TermsCase {
  std::vector<std::string> path_terms, not_terms;
};

TEST(QueryPathFilter, AgreesWithTestingTheWholeLowerCasePath) {
  std::vector<std::string> many;  // more terms than the bits hold
  for (int i = 0; i < 30; ++i) many.push_back("d" + std::to_string(i));
  const TermsCase cases[] = {
      {{"\u03C2"}, {}},                   // final sigma: only at the end of a component
      {{"\u03C3"}, {"\u03C3\u03B1"}},
      {{"i\u0307"}, {"caf\u00E9"}},
      {{"k"}, {"kk"}},
      {{"d1"}, {"d13"}},
      {{"d0", "f.txt"}, {"d139"}},        // beyond 128 names the outer folders drop out
      {{}, {"orphan"}},                  // the name path_of_frn writes for a missing parent
      {{"<"}, {}},
      {{"loop"}, {"inloop"}},
      {{"high"}, {}},
      {{"root"}, {}},                    // in the root only
      {{"d1/d2"}, {}},                   // holds "/": the whole path is tested
      {{"/"}, {"t/d"}},
      {many, {}},
      {{""}, {}},
  };
  size_t total_passed = 0;
  for (const std::string root : {"/Root/\u03A3", "/"}) {
    const mft::VolumeIndex index = awkward_index(root);
    for (const TermsCase& c : cases) {
      const PathFilter filter(index, c.path_terms, c.not_terms);
      PathFilter::Folders forward(1), backward(1);
      size_t passed = 0;
      for (uint32_t row = 0; row < index.rows.size(); ++row) {
        const uint32_t mirror = uint32_t(index.rows.size() - 1 - row);  // the memo met empty and full
        const bool expected = full_path_passes(index, row, c.path_terms, c.not_terms);
        passed += expected;
        ASSERT_EQ(filter.passes(row, forward), expected) << root << " row " << row << " " << index.full_path(row);
        ASSERT_EQ(filter.passes(mirror, backward), full_path_passes(index, mirror, c.path_terms, c.not_terms));
      }
      total_passed += passed;
    }
  }
  EXPECT_GT(total_passed, 500u);  // the cases are not all empty
}

}  // namespace
}  // namespace query
