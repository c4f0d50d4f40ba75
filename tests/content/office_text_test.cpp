// The Office text extraction over archives that each test writes.
#include "content/extract/office_text.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "content/extract/xml_text.h"
#include "doc_fixtures.h"
#include "support/temp_dir.h"

namespace {

using fixtures::ZipMember;

class OfficeText : public ::testing::Test {
 protected:
  // Writes the members into an archive named after the kind in the fixture's folder, then extracts
  // it as that kind.
  std::optional<std::string> text_of(const std::string& kind, const std::vector<ZipMember>& members) {
    const std::string path = dir_.sub("doc." + kind);
    fixtures::write_zip(path, members);
    return extract::office_text(path, kind);
  }
  TempDir dir_;
};

// Text between tags is kept, and paragraph ends, tabs and breaks each become a line end. Attribute
// values never appear. A comment is not skipped whole: its first > closes the tag and leaves " b
// -->". An unclosed tag drops everything after it.
TEST(XmlText, StripsTagsAndBreaksLines) {
  struct Case {
    const char* xml;
    const char* text;
  } cases[] = {
      {"<w:p><w:r><w:t>Hello</w:t></w:r></w:p><w:p><w:r><w:t>World</w:t></w:r></w:p>", "Hello\nWorld\n"},
      {"<w:p><w:pPr><w:jc w:val=\"left\"/></w:pPr><w:r><w:t>Hi</w:t></w:r></w:p>", "\nHi\n"},
      {"<w:r><w:t>a</w:t><w:tab/><w:t>b</w:t><w:br/><w:t>c</w:t></w:r>", "a\nb\nc"},
      {"<a:p><a:r><a:t>slide</a:t></a:r><a:br/></a:p>", "slide\n\n"},
      {"<w:t attr=\"not text\">x</w:t>", "x"},
      {"<!-- a > b -->", " b -->"},
      {"text <unclosed", "text "},
  };
  for (const Case& c : cases) {
    std::string out;
    extract::append_xml_text(c.xml, out);
    EXPECT_EQ(out, c.text) << c.xml;
  }
}

// Only the five named entities are decoded, and the result is not decoded again, so &amp;lt; gives
// &lt;. Numeric references, a bare &, and a name without its semicolon pass through unchanged,
// appended after what out already holds.
TEST(XmlText, DecodesThePredefinedEntitiesOnce) {
  struct Case {
    const char* piece;
    const char* decoded;
  } cases[] = {
      {"a &amp;lt; b", "a &lt; b"},
      {"&lt;&gt;&quot;&apos;&amp;", "<>\"'&"},
      {"caf&#233; & co", "caf&#233; & co"},
      {"tail &", "tail &"},
      {"&ampx", "&ampx"},
  };
  for (const Case& c : cases) {
    std::string out = "pre:";
    extract::push_decoded(c.piece, out);
    EXPECT_EQ(out, std::string("pre:") + c.decoded) << c.piece;
  }
}

TEST_F(OfficeText, DocxParagraphsStoredOrDeflated) {
  // Each pass writes the document first stored, then deflated; both must give the same text, with
  // &amp; decoded to &.
  for (bool deflate : {false, true}) {
    const std::string xml = fixtures::docx_document_xml({"Hello", "World &amp; more"});
    // The line end after the XML declaration is text between tags too.
    EXPECT_EQ(text_of("docx", {{"word/document.xml", xml, deflate}}), "\nHello\nWorld & more\n");
  }
}

TEST_F(OfficeText, SheetsFollowSharedStringsInArchiveOrder) {
  // The shared strings lead the text even though the archive lists them second, and styles.xml
  // adds nothing.
  const std::vector<ZipMember> members = {
      {"xl/worksheets/sheet10.xml", "<c><v>10</v></c>"},
      {"xl/sharedStrings.xml", "<sst><si><t>alpha</t></si><si><t>beta</t></si></sst>"},
      {"xl/worksheets/_rels/sheet1.xml.rels", "<r>rels</r>"},
      {"xl/worksheets/sheet2.xml", "<c><v>2</v></c>"},
      {"xl/styles.xml", "<s>style</s>"},
  };
  // sheet10 before sheet2 as the archive lists them; the relations folder is no sheet.
  EXPECT_EQ(text_of("xlsx", members), "alphabeta102");
}

TEST_F(OfficeText, SlidesInArchiveOrderAndPictureOnlySlidesGiveNothing) {
  // The notes slide adds nothing, slide2 comes first because the archive lists it first, and each
  // slide paragraph ends in a line end.
  EXPECT_EQ(text_of("pptx", {{"ppt/slides/slide2.xml", "<a:p><a:t>two</a:t></a:p>"},
                             {"ppt/notesSlides/notesSlide1.xml", "<a:t>notes</a:t>"},
                             {"ppt/slides/slide1.xml", "<a:p><a:t>one</a:t></a:p>"}}),
            "two\none\n");
  // A slide holding only a picture has no text, which gives nullopt rather than an empty string.
  EXPECT_EQ(text_of("pptx", {{"ppt/slides/slide1.xml", "<p:pic><a:blip r:embed=\"rId2\"/></p:pic>"}}), std::nullopt);
}

TEST_F(OfficeText, MissingOrUnreadableMembersGiveNothing) {
  // Without word/document.xml a docx gives nothing, even when another member holds text.
  EXPECT_EQ(text_of("docx", {{"word/other.xml", "<w:t>text</w:t>"}}), std::nullopt);
  // A member stored as UTF-16 is not UTF-8 and adds nothing.
  EXPECT_EQ(text_of("docx", {{"word/document.xml", std::string("\xFF\xFE<\0w\0>\0x\0", 10)}}), std::nullopt);
  // A docx member inside an archive handed over as odt gives nothing.
  EXPECT_EQ(text_of("odt", {{"word/document.xml", "<w:t>text</w:t>"}}), std::nullopt);
  const std::string not_zip = dir_.sub("plain.docx");
  fixtures::write_file(not_zip, "just text, no archive");
  EXPECT_EQ(extract::office_text(not_zip, "docx"), std::nullopt);
}

TEST_F(OfficeText, CrcMismatchDropsOnlyThatMember) {
  const std::string path = dir_.sub("damaged.xlsx");
  // Members are stored, not deflated, so the MARKER bytes lie in the file as written and one of
  // them can be changed in place.
  fixtures::write_zip(path, {{"xl/sharedStrings.xml", "<t>shared</t>", false},
                             {"xl/worksheets/sheet1.xml", "<v>MARKER-intact</v>", false},
                             {"xl/worksheets/sheet2.xml", "<v>cells</v>", false}});
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
  std::string bytes{std::istreambuf_iterator<char>(file), {}};
  const size_t at = bytes.find("MARKER");
  ASSERT_NE(at, std::string::npos);
  file.seekp(std::streamoff(at));
  file.put('N');  // the stored data no longer matches its recorded CRC-32
  file.close();
  // Only sheet1 fails its check, so the shared string and sheet2 still come through.
  EXPECT_EQ(extract::office_text(path, "xlsx"), "sharedcells");
}

TEST_F(OfficeText, DeflateBombOverTheMemberCapGivesNothing) {
  // One byte past kMemberCap, the member is refused whole; nothing of it is kept up to the cap.
  const std::string bomb(size_t(extract::kMemberCap) + 1, 'a');
  EXPECT_EQ(text_of("docx", {{"word/document.xml", bomb}}), std::nullopt);
  // The other members of the document are still read.
  EXPECT_EQ(text_of("xlsx", {{"xl/sharedStrings.xml", bomb}, {"xl/worksheets/sheet1.xml", "<v>small</v>"}}), "small");
}

TEST_F(OfficeText, PartNamePredicates) {
  // Sheet and slide parts pass, while a relations file under worksheets and a slide layout do not.
  EXPECT_TRUE(extract::is_sheet_part("xl/worksheets/sheet1.xml"));
  EXPECT_FALSE(extract::is_sheet_part("xl/worksheets/_rels/sheet1.xml.rels"));
  EXPECT_TRUE(extract::is_slide_part("ppt/slides/slide12.xml"));
  EXPECT_FALSE(extract::is_slide_part("ppt/slideLayouts/slideLayout1.xml"));
}

}  // namespace
