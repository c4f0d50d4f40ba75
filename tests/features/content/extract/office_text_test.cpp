// The Office text extraction over archives that each test writes.
#include "features/content/extract/office_text.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

#include "features/content/extract/utf8_check.h"
#include "features/content/extract/zip_layout.h"
#include "features/content/extract/xml_text.h"
#include "features/content/scan_limit.h"
#include "base/text/utf8.h"
#include "doc_fixtures.h"
#include "support/memory_cap.h"
#include "support/temp_dir.h"
#include "../zip_bytes.h"

namespace {

using fixtures::ZipMember;

// A MiB of XML without text.
const std::string kMiBOfTags = [] {
  std::string tags;
  while (tags.size() < (1 << 20)) tags += "<c/>";
  return tags;
}();

class OfficeText : public ::testing::Test {
 protected:
  std::optional<std::string> text_of(const std::string& kind, const std::vector<ZipMember>& members) {
    const std::string path = dir_.sub("doc." + kind);
    fixtures::write_zip(path, members);
    return extract::office_text(path, kind);
  }
  TempDir dir_;
};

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
  for (bool deflate : {false, true}) {
    const std::string xml = fixtures::docx_document_xml({"Hello", "World &amp; more"});
    // The line end after the XML declaration is text between tags too.
    EXPECT_EQ(text_of("docx", {{"word/document.xml", xml, deflate}}), "\nHello\nWorld & more\n");
  }
}

TEST_F(OfficeText, SheetsFollowSharedStringsInArchiveOrder) {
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
  EXPECT_EQ(text_of("pptx", {{"ppt/slides/slide2.xml", "<a:p><a:t>two</a:t></a:p>"},
                             {"ppt/notesSlides/notesSlide1.xml", "<a:t>notes</a:t>"},
                             {"ppt/slides/slide1.xml", "<a:p><a:t>one</a:t></a:p>"}}),
            "two\none\n");
  EXPECT_EQ(text_of("pptx", {{"ppt/slides/slide1.xml", "<p:pic><a:blip r:embed=\"rId2\"/></p:pic>"}}), std::nullopt);
}

TEST_F(OfficeText, MissingOrUnreadableMembersGiveNothing) {
  EXPECT_EQ(text_of("docx", {{"word/other.xml", "<w:t>text</w:t>"}}), std::nullopt);
  // A member stored as UTF-16 is not UTF-8 and adds nothing.
  EXPECT_EQ(text_of("docx", {{"word/document.xml", std::string("\xFF\xFE<\0w\0>\0x\0", 10)}}), std::nullopt);
  EXPECT_EQ(text_of("odt", {{"word/document.xml", "<w:t>text</w:t>"}}), std::nullopt);
  const std::string not_zip = dir_.sub("plain.docx");
  fixtures::write_file(not_zip, "just text, no archive");
  EXPECT_EQ(extract::office_text(not_zip, "docx"), std::nullopt);
}

TEST_F(OfficeText, CrcMismatchDropsOnlyThatMember) {
  const std::string path = dir_.sub("damaged.xlsx");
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
  EXPECT_EQ(extract::office_text(path, "xlsx"), "sharedcells");
}

TEST_F(OfficeText, DeflateBombOverTheMemberCapGivesNothing) {
  const extract::TextLimits limits{.inflated_per_member = 1 << 20};
  const std::string bomb(size_t(limits.inflated_per_member) + 1, 'a');
  const auto text_within = [&](const std::string& kind, const std::vector<ZipMember>& members) {
    const std::string path = dir_.sub("bomb." + kind);
    fixtures::write_zip(path, members);
    return extract::office_text(path, kind, limits);
  };
  EXPECT_EQ(text_within("docx", {{"word/document.xml", bomb}}), std::nullopt);
  // The other members of the document are still read.
  EXPECT_EQ(text_within("xlsx", {{"xl/sharedStrings.xml", bomb}, {"xl/worksheets/sheet1.xml", "<v>small</v>"}}),
            "small");
}

// Many members, each below the member's cap, together pass the archive's: the member that passes
// it adds nothing and no further one is read.
TEST_F(OfficeText, TheMembersOfAnArchiveShareOneInflatedCap) {
  const extract::TextLimits limits{.inflated_per_member = 1 << 20, .inflated_per_archive = 1 << 20};
  std::string tags;
  while (tags.size() < (600 << 10)) tags += "<c/>";
  const std::string path = dir_.sub("many.xlsx");
  fixtures::write_zip(path, {{"xl/worksheets/sheet1.xml", tags + "<v>one</v>"},
                             {"xl/worksheets/sheet2.xml", tags + "<v>two</v>"},
                             {"xl/worksheets/sheet3.xml", "<v>three</v>"}});
  EXPECT_EQ(extract::office_text(path, "xlsx", limits), "one");
}

// Central-directory entries that share the bytes of one local entry (a crafted archive of a MiB
// that would inflate to a TiB) are damage: the archive gives no text, at once.
TEST_F(OfficeText, EntriesSharingTheirBytesAreDamage) {
  const zip_bytes::Local sheet{"xl/worksheets/sheet1.xml", zip_bytes::repeated(kMiBOfTags, 64, "<v>tail</v>")};
  const auto write = [&](const std::string& name, const std::vector<zip_bytes::Entry>& entries) {
    const std::string path = dir_.sub(name);
    fixtures::write_file(path, zip_bytes::archive({sheet}, entries));
    return path;
  };
  // The archive is sound with one entry, so what follows is the sharing alone.
  const std::string sound = write("sound.xlsx", {{sheet.name, 0}});
  EXPECT_EQ(extract::office_text(sound, "xlsx"), "tail");

  std::vector<zip_bytes::Entry> shared;
  for (int i = 1; i <= 2000; ++i) shared.push_back({"xl/worksheets/sheet" + std::to_string(i) + ".xml", 0});
  EXPECT_EQ(extract::office_text(write("shared.xlsx", shared), "xlsx"), std::nullopt);
}

TEST(ZipLayout, TellsEntriesThatOverlap) {
  const zip_bytes::Local a{"a.xml", zip_bytes::repeated("<a/>", 10, "a")};
  const zip_bytes::Local b{"b.xml", zip_bytes::repeated("<b/>", 10, "b")};
  struct Case {
    std::vector<zip_bytes::Entry> entries;
    bool overlap;
  } cases[] = {
      {{{"a.xml", 0}, {"b.xml", 1}}, false},
      {{{"b.xml", 1}, {"a.xml", 0}}, false},                  // listed in another order
      {{{"a.xml", 0}, {"b.xml", 1}, {"c.xml", 0}}, true},     // two at one offset
      {{{"a.xml", 0}, {"b.xml", 0, 12}}, true},               // one inside another's data
      {{{"a.xml", 0}, {"b.xml", 1, 0}, {"b2.xml", 1, 29}}, true},  // inside the local header
  };
  TempDir dir;
  for (const Case& c : cases) {
    const std::string path = dir.sub("archive.zip");
    const std::string bytes = zip_bytes::archive({a, b}, c.entries);
    fixtures::write_file(path, bytes);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(extract::entries_overlap(fd, bytes.size()), c.overlap) << c.entries.size() << " " << c.entries.back().name;
    ::close(fd);
  }
}

// A cancelled search leaves a document while its member inflates: a GiB of tags (from a file of
// a few MiB) whose text comes at its very end gives nothing once the flag is set. The limits let
// the whole member through, so only the flag can keep its text back.
TEST_F(OfficeText, ACancelledSearchStopsInflating) {
  const std::string path = dir_.sub("bomb.docx");
  const zip_bytes::Local document{"word/document.xml",
                                  zip_bytes::repeated(kMiBOfTags, 1024, "<w:t>tail</w:t>")};
  fixtures::write_file(path, zip_bytes::archive({document}, {{document.name, 0}}));
  extract::TextLimits roomy;
  roomy.inflated_per_member = roomy.inflated_per_archive = uint64_t(2) << 30;

  std::atomic<bool> cancel{false};
  std::optional<std::string> text = "not done";
  std::thread reader([&] { text = extract::office_text(path, "docx", roomy, &cancel); });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));  // into the member, usually
  cancel = true;
  reader.join();
  EXPECT_EQ(text, std::nullopt);
  // Set before the first member, the flag leaves every member unread.
  EXPECT_EQ(extract::office_text(dir_.sub("bomb.docx"), "docx", roomy, &cancel), std::nullopt);
}

// A sheet of more XML than fits a reasonable buffer still gives its text: members are stripped
// while they inflate, so the phrase at the end of a 100 MiB sheet is found.
TEST_F(OfficeText, AHugeSheetGivesItsText) {
  const std::string cell = "<c r=\"A1\" s=\"1\"><v>7</v></c>";
  std::string sheet;
  sheet.reserve((size_t(100) << 20) + 64);
  while (sheet.size() < (size_t(100) << 20)) sheet += cell;
  sheet += "<c><v>last-cell</v></c>";
  const std::optional<std::string> text = text_of("xlsx", {{"xl/worksheets/sheet1.xml", sheet}});
  ASSERT_TRUE(text);
  EXPECT_TRUE(text->ends_with("7last-cell"));
}

// The text kept stops at its limit: the first bytes stay and later members are not read.
TEST_F(OfficeText, TextStopsAtItsLimit) {
  const std::string path = dir_.sub("long.xlsx");
  fixtures::write_zip(path, {{"xl/sharedStrings.xml", "<t>0123456789abcdef</t>"},
                             {"xl/worksheets/sheet1.xml", "<v>never</v>"}});
  EXPECT_EQ(extract::office_text(path, "xlsx", {.text = 10}), "0123456789");
}

// An end record that claims a directory as large as the file itself, with no room in memory
// for it: no text (the file is read raw), never a throw that ends the worker.
TEST(OfficeTextDeathTest, ADirectoryWithoutRoomGivesNoText) {
  TempDir dir;
  const std::string huge = dir.sub("huge.docx");
  const uint64_t size = content::kMaxScannedBytes - 1;
  std::string end_record("PK\x05\x06\0\0\0\0\x01\0\x01\0", 12);
  const uint32_t directory_size = uint32_t(size - 22);
  for (int i = 0; i < 4; ++i) end_record.push_back(char(directory_size >> (8 * i)));
  end_record.append(6, '\0');  // the directory at offset 0, no comment
  {
    std::ofstream out(huge, std::ios::binary);
    out.seekp(std::streamoff(size - end_record.size()));
    out.write(end_record.data(), std::streamsize(end_record.size()));
  }
  EXPECT_EXIT(
      {
        testing_support::leave_little_memory();
        std::_Exit(extract::office_text(huge, "docx") ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

// Stripped in two pieces, cut anywhere, a member gives the same text as in one piece.
TEST(XmlText, AStreamGivesTheSameTextWhereverItIsCut) {
  for (std::string_view xml : {"<w:p><w:r><w:t>a &amp; b</w:t><w:tab/></w:r></w:p>", "x&quot;&apos;&lt;<a:br/>&gt;",
                               "&am<b>p; <w:t>&ampx", "text <unclosed", "<w:ta", "&quot"}) {
    std::string whole;
    extract::append_xml_text(xml, whole);
    for (size_t cut = 0; cut <= xml.size(); ++cut) {
      std::string pieces;
      extract::XmlTextStream stream(pieces);
      stream.feed(xml.substr(0, cut));
      stream.feed(xml.substr(cut));
      stream.finish();
      EXPECT_EQ(pieces, whole) << xml << " cut at " << cut;
    }
  }
}

// Checked in two pieces, cut anywhere (also inside a character), bytes are valid UTF-8 exactly
// when they are as a whole.
TEST(Utf8Check, PiecesAnswerAsTheWhole) {
  for (std::string_view bytes : {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80!", "ok\xC3", "\xE2\x82", "a\x80" "b",
                                 "\xED\xA0\x80", "\xC0\xAF", "\xF0\x9F\x98", "\xF4\x90\x80\x80"}) {
    const bool whole = text::is_valid_utf8(bytes);
    for (size_t cut = 0; cut <= bytes.size(); ++cut) {
      extract::Utf8Check check;
      check.feed(bytes.substr(0, cut));
      check.feed(bytes.substr(cut));
      EXPECT_EQ(check.finish(), whole) << cut;
    }
  }
}

TEST_F(OfficeText, PartNamePredicates) {
  EXPECT_TRUE(extract::is_sheet_part("xl/worksheets/sheet1.xml"));
  EXPECT_FALSE(extract::is_sheet_part("xl/worksheets/_rels/sheet1.xml.rels"));
  EXPECT_TRUE(extract::is_slide_part("ppt/slides/slide12.xml"));
  EXPECT_FALSE(extract::is_slide_part("ppt/slideLayouts/slideLayout1.xml"));
}

}  // namespace

namespace {

constexpr uint64_t kKiB = 1024;

// An Office document's text draws from the memory budget by the one text rule: the share the
// caller holds covers the text after the call, until its next document; where the budget has no
// room the text stops as at its limit, and none at all gives nothing.
TEST_F(OfficeText, TheTextDrawsFromTheMemoryBudget) {
  const std::string path = dir_.sub("long.docx");
  fixtures::write_docx(path, {std::string(300 * kKiB, 'a'), "the end"});
  memory_budget::Budget roomy(64 << 20), tight(300 * kKiB);

  memory_budget::Share share(roomy);
  const std::optional<std::string> whole = extract::office_text(path, "docx", {}, nullptr, &share);
  ASSERT_TRUE(whole);
  EXPECT_TRUE(whole->ends_with("the end\n")) << whole->size();
  EXPECT_GE(share.bytes(), 3 * whole->size());
  EXPECT_EQ(extract::office_text(dir_.sub("missing.docx"), "docx", {}, nullptr, &share), std::nullopt);
  EXPECT_EQ(share.bytes(), 0u);  // the next document began

  memory_budget::Share cut_share(tight);
  const std::optional<std::string> cut = extract::office_text(path, "docx", {}, nullptr, &cut_share);
  ASSERT_TRUE(cut);
  EXPECT_TRUE(whole->starts_with(*cut)) << cut->size();
  EXPECT_LE(3 * cut->size(), tight.total());
  EXPECT_GT(cut->size(), 0u);

  cut_share.shrink_to(0);
  memory_budget::Share other(tight), none(tight);
  ASSERT_TRUE(other.grow_to(tight.total()));
  EXPECT_FALSE(extract::office_text(path, "docx", {}, nullptr, &none).has_value());
}

}  // namespace
