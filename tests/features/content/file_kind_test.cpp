#include "features/content/file_kind.h"

#include <gtest/gtest.h>

namespace {

using content::FileKind;

TEST(FileKind, ByTheLastComponentsExtension) {
  struct Case {
    const char* path;
    FileKind kind;
  } cases[] = {
      {"/d/REPORT.PDF", FileKind::kPdf},  {"/d/a.b.pdf", FileKind::kPdf},   {"/d/.pdf", FileKind::kPdf},
      {"/d/x.DocX", FileKind::kDocx},     {"/d/x.xlsx", FileKind::kXlsx},   {"/d/x.pptx", FileKind::kPptx},
      {"/d/name.", FileKind::kRaw},       {"/d/name", FileKind::kRaw},      {"/d/x.pdf.txt", FileKind::kRaw},
      {"/d/folder.pdf/file", FileKind::kRaw}, {"/d/a.doc", FileKind::kRaw}, {"c:\\d\\x.pdf", FileKind::kPdf},
      // "\" is a byte of the name: "a\b.pdf" is one PDF, "x.pdf\notes" one name with no extension.
      {"/d/a\\b.pdf", FileKind::kPdf},  {"/d/x.pdf\\notes", FileKind::kRaw},
  };
  for (const Case& c : cases) EXPECT_EQ(content::kind_of(c.path), c.kind) << c.path;
}

}  // namespace
