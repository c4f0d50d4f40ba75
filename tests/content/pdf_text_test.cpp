/*
 * Tests PDF text extraction over files that each test writes. The text of every page is found,
 * while the words the fixture passes separately as hidden are not. Broken, textless, oversized or
 * missing files give no text.
 */
#include "content/pdf_text.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include "doc_fixtures.h"
#include "support/temp_dir.h"

namespace {

TEST(PdfText, TextOfEveryPage) {
  TempDir dir;
  const std::string path = dir.sub("two.pdf");
  fixtures::write_file(path, fixtures::make_pdf({"First page", "Second (page)"}, "hidden words"));
  const std::optional<std::string> text = content::pdf_text(path);
  ASSERT_TRUE(text);
  EXPECT_NE(text->find("First page"), std::string::npos);
  EXPECT_NE(text->find("Second (page)"), std::string::npos);
  EXPECT_EQ(text->find("hidden"), std::string::npos);
}

TEST(PdfText, NothingForBrokenOversizedOrTextlessFiles) {
  TempDir dir;
  const std::string broken = dir.sub("broken.pdf");
  fixtures::write_file(broken, "%PDF-1.4\nnot really a pdf");
  EXPECT_EQ(content::pdf_text(broken), std::nullopt);

  const std::string blank = dir.sub("blank.pdf");
  // A PDF whose only page is empty gives nullopt rather than an empty string.
  fixtures::write_file(blank, fixtures::make_pdf({""}));
  EXPECT_EQ(content::pdf_text(blank), std::nullopt);

  // A real size over the limit is refused, whatever size an index recorded earlier.
  const std::string grown = dir.sub("grown.pdf");
  fixtures::write_file(grown, fixtures::make_pdf({"grown text"}));
  // truncate pads the valid PDF out to one byte past kMaxScannedBytes, so its size alone makes it
  // refused.
  ASSERT_EQ(::truncate(grown.c_str(), off_t(content::kMaxScannedBytes + 1)), 0);
  EXPECT_EQ(content::pdf_text(grown), std::nullopt);
  EXPECT_EQ(content::pdf_text(dir.sub("missing.pdf")), std::nullopt);
}

}  // namespace
