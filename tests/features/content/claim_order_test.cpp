/*
 * Checks claim_order, which orders candidates for claiming. Documents (.txt, .pdf, .docx, .xlsx
 * and .pptx, with any case of extension) come first, largest first, with ties kept in list order;
 * every other file follows in its list place. An empty list gives an empty order.
 */
#include "features/content/claim_order.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

content::Candidate file(const char* path, uint64_t size) { return {path, size, 1, 0}; }

TEST(ClaimOrder, DocumentsFirstLargestFirstThenTheRestInTheirPlaces) {
  struct Case {
    const char* what;
    std::vector<content::Candidate> candidates;
    std::vector<uint32_t> order;
  } cases[] = {
      {"no document", {file("/a.txt", 9), file("/b", 1), file("/c.bin", 5)}, {0, 1, 2}},
      {"a large manual last in the list",
       {file("/a.txt", 9), file("/b.txt", 1), file("/manual.pdf", 300'000)},
       {2, 0, 1}},
      {"documents of every kind by size, ties in list order",
       {file("/a.txt", 7), file("/s.docx", 10), file("/b.PDF", 50), file("/c", 3), file("/t.xlsx", 10),
        file("/u.pptx", 70)},
       {5, 2, 1, 4, 0, 3}},
      {"nothing", {}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(content::claim_order(c.candidates), c.order) << c.what;
}

}  // namespace
