#include "features/content/pdf_text.h"

#include <unistd.h>

#include <atomic>
#include <string>

#include <gtest/gtest.h>

#include "doc_fixtures.h"
#include "support/memory_cap.h"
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

TEST(PdfText, ACancelledSearchTakesNoPage) {
  TempDir dir;
  const std::string path = dir.sub("pages.pdf");
  fixtures::write_file(path, fixtures::make_pdf({"First page", "Second page"}));
  std::atomic<bool> cancel = false;
  EXPECT_TRUE(content::pdf_text(path, &cancel));
  cancel = true;
  EXPECT_EQ(content::pdf_text(path, &cancel), std::nullopt);
}

TEST(PdfText, NothingForBrokenOversizedOrTextlessFiles) {
  TempDir dir;
  const std::string broken = dir.sub("broken.pdf");
  fixtures::write_file(broken, "%PDF-1.4\nnot really a pdf");
  EXPECT_EQ(content::pdf_text(broken), std::nullopt);

  const std::string blank = dir.sub("blank.pdf");
  fixtures::write_file(blank, fixtures::make_pdf({""}));
  EXPECT_EQ(content::pdf_text(blank), std::nullopt);

  // A real size over the limit is refused, whatever size an index recorded earlier.
  const std::string grown = dir.sub("grown.pdf");
  fixtures::write_file(grown, fixtures::make_pdf({"grown text"}));
  ASSERT_EQ(::truncate(grown.c_str(), off_t(content::kMaxScannedBytes + 1)), 0);
  EXPECT_EQ(content::pdf_text(grown), std::nullopt);
  EXPECT_EQ(content::pdf_text(dir.sub("missing.pdf")), std::nullopt);
}

// A PDF whose bytes don't fit in memory gives no text (and is read raw), never an escaping throw.
TEST(PdfTextDeathTest, NoRoomForTheBytesGivesNoText) {
  TempDir dir;
  const std::string big = dir.sub("big.pdf");
  fixtures::write_file(big, fixtures::make_pdf({"big text"}));
  ASSERT_EQ(::truncate(big.c_str(), off_t(content::kMaxScannedBytes - 1)), 0);
  EXPECT_EXIT(
      {
        testing_support::leave_little_memory();
        std::_Exit(content::pdf_text(big) ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
