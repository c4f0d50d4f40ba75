// The raw scan over files that each test writes.
#include "features/content/raw_scan.h"

#include "base/text/ascii.h"
#include "features/content/case_fold.h"
#include "features/content/run.h"
#include "base/text/lower.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <random>
#include <thread>

#include "base/spelled_path.h"
#include "base/unique_fd.h"
#include "doc_fixtures.h"
#include "support/temp_dir.h"

namespace {

class RawScan : public ::testing::Test {
 protected:
  bool hit(std::string_view bytes, const std::string& needle, bool case_sensitive = false) {
    const std::string path = dir_.sub("f" + std::to_string(++count_));
    fixtures::write_file(path, bytes);
    const query::SubstringFinder finder(content::needle_of(needle, case_sensitive));
    content::RawScanner scanner(finder, case_sensitive, cancel_);
    return scanner.scan_path(path);
  }

  static std::string utf16le(std::string_view ascii) {
    std::string out;
    for (char c : ascii) {
      out.push_back(c);
      out.push_back('\0');
    }
    return out;
  }

  TempDir dir_;
  int count_ = 0;
  std::atomic<bool> cancel_{false};
};

TEST_F(RawScan, FoldsAsciiCapitalsUnlessCaseSensitive) {
  EXPECT_TRUE(hit("Say HELLO there", "hello"));
  EXPECT_FALSE(hit("Say HELLO there", "hello", true));
  EXPECT_TRUE(hit("Say HELLO there", "HELLO", true));
  // Every byte value folds as ASCII lower case would, at every place of an eight-byte step: a
  // file of every byte but the small letters holds them all once the capitals are folded.
  std::string no_small_letters;
  for (int b = 1; b < 256; ++b)
    if (b < 'a' || b > 'z') no_small_letters.push_back(char(b));
  for (size_t offset = 0; offset < 8; ++offset) {
    const std::string bytes = std::string(offset, '.') + no_small_letters;
    EXPECT_TRUE(hit(bytes, "?@abcdefghijklmnopqrstuvwxyz[\\]^_`{|}~\x7f\x80\x81")) << offset;
    EXPECT_FALSE(hit(bytes, "abc", true)) << offset;
  }
  EXPECT_FALSE(hit("", "hello"));
  EXPECT_FALSE(hit("hell", "hello"));
}

// Letters outside ASCII match in any case too, however the phrase was typed: UTF-8 text is
// lower-cased one character at a time, the way text::lower lower-cases the phrase.
TEST_F(RawScan, FoldsLettersOfEveryCasedScriptUnlessCaseSensitive) {
  struct Case {
    const char* file;
    const char* phrase;
    bool ignoring_case;
    bool exact;
  };
  const Case cases[] = {
      {"by \xC3\x85smund Lie", "\xC3\x85smund", true, true},                         // Åsmund as typed
      {"BY \xC3\x85SMUND LIE", "\xC3\xA5smund", true, false},                        // ÅSMUND, åsmund
      {"\xC3\x96mer and \xC3\xB6mer", "\xC3\x96MER", true, false},                  // Ömer, ÖMER
      {"\xCE\x9F\xCE\x94\xCE\xA5\xCE\xA3\xCE\xA3\xCE\x95\xCE\xA5\xCE\xA3",                    // ΟΔΥΣΣΕΥΣ
       "\xCE\xBF\xCE\xB4\xCF\x85\xCF\x83\xCF\x83\xCE\xB5\xCF\x85\xCF\x82", true, false},  // οδυσσευς
      {"\xD0\x9F\xD0\xA0\xD0\x98\xD0\x92\xD0\x95\xD0\xA2!", "\xD0\xBF\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82",
       true, false},                                                                   // ПРИВЕТ, привет
      {"CAF\xC3\x89", "caf\xC3\xA9", true, false},                                   // CAFÉ, café
      {"273 \xE2\x84\xAA", "273 k", true, false},                                     // the Kelvin sign
      {"lo\xC5\xBF" "t", "LOST", false, false},                                         // the long s is no s
      {"\xC4\xB0STANBUL", "i\xCC\x87stanbul", true, false},                              // İSTANBUL, i̇stanbul
      {"\xC4\xB0STANBUL", "istanbul", false, false},                                     // İ is i and a dot
      {"Stra\xC3\x9F" "e", "strasse", false, false},                                   // ß is no ss
      {"\xC9" "COLE \xC9" "cole", "\xC3\xA9" "cole", false, false},                   // Latin-1 bytes stay
      {"\xC9" "COLE ecole", "ECOLE", true, false},                                     // and ASCII still folds
  };
  for (const Case& c : cases) {
    EXPECT_EQ(hit(c.file, c.phrase), c.ignoring_case) << c.file << " / " << c.phrase;
    EXPECT_EQ(hit(c.file, c.phrase, true), c.exact) << c.file << " / " << c.phrase;
  }
  // A letter of two bytes at every place of an eight-byte step, among ASCII bytes.
  for (size_t offset = 0; offset < 9; ++offset)
    EXPECT_TRUE(hit(std::string(offset, '.') + "N\xC3\x96RD " + std::string(9, '.'), "n\xC3\xb6rd")) << offset;
}

// The UTF-8 bytes of `c`, a code point that is not a surrogate. Appended byte by byte: GCC 12 at
// -O3 takes a braced list assigned in a branch for a read of unset bytes.
std::string utf8_of(char32_t c) {
  std::string bytes;
  if (c < 0x80) return std::string(1, char(c));
  if (c < 0x800) {
    bytes += char(0xc0 | c >> 6);
  } else if (c < 0x10000) {
    bytes += char(0xe0 | c >> 12);
    bytes += char(0x80 | (c >> 6 & 0x3f));
  } else {
    bytes += char(0xf0 | c >> 18);
    bytes += char(0x80 | (c >> 12 & 0x3f));
    bytes += char(0x80 | (c >> 6 & 0x3f));
  }
  bytes += char(0x80 | (c & 0x3f));
  return bytes;
}

// Bytes lower-cased whole, as the raw scan lower-cases a file that ends with them.
std::string lowered(std::string_view bytes) {
  std::string out(content::fold_room(bytes.size()), '\0');
  out.resize(content::fold_utf8(bytes.data(), bytes.size(), out.data()));
  return out;
}

// Every code point lower-cases in raw bytes exactly as text::lower lower-cases it: alone, between
// capitals, and before and after a capital sigma, whose lower case it then decides as it does
// for text::lower.
TEST(CaseFold, EveryCodePointLowerCasesAsTextLowerDoes) {
  const std::string sigma = "\xCE\xA3", alpha = "\xCE\x91";
  for (char32_t c = 1; c <= 0x10ffff; ++c) {
    if (c >= 0xd800 && c <= 0xdfff) continue;
    const std::string alone = utf8_of(c);
    for (const std::string& text : {alone, "A" + alone + "B", alone + sigma, alpha + sigma + alone})
      ASSERT_EQ(lowered(text), text::lower(text)) << std::hex << uint32_t(c);
  }
}

// Texts drawn from what makes the one case rule hard: capital and small sigmas between letters,
// apostrophes, combining marks, digits and blanks (the final sigma's context), the letters that
// become ASCII or grow, and bytes that are not UTF-8 or cut a sequence.
TEST(CaseFold, TextsLowerCaseAsTextLowerDoes) {
  static const std::string pieces[] = {
      "\xCE\xA3", "\xCF\x83", "\xCF\x82", "\xCE\x91", "\xCE\xB1", "A", "a", "'", "\xCC\x81", "\xE2\x80\x99",
      "1", " ", "\xC4\xB0", "\xE2\x84\xAA", "\xC8\xBA", "\xC3\x9F", "\xE1\xBA\x9E", "\xFF", "\xCE",
      "\xE2\x84", "\x80", "\xF0\x90\x90\x80"};
  std::mt19937 random(5);
  for (int trial = 0; trial < 20000; ++trial) {
    std::string text;
    for (size_t n = random() % 12; n > 0; --n) text += pieces[random() % std::size(pieces)];
    ASSERT_EQ(lowered(text), text::lower(text)) << testing::PrintToString(text);
  }
}

// A capital sigma whose lower case depends on the bytes after it waits for them, so the scan
// decides it as text::lower would whatever read they come in: one that ends a read is final only
// when no letter opens the next read, and at the end of the file.
TEST_F(RawScan, ACapitalSigmaAtTheEndOfAReadIsDecidedByTheNextOne) {
  const std::string word = "\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3";  // ΟΔΟΣ
  const std::string final_word = "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82";  // οδος
  const std::string before(content::kReadPiece - word.size(), 'x');
  const struct {
    std::string after;
    bool final;
  } cases[] = {{"", true}, {" next", true}, {"'", true}, {"\xCE\x91", false}, {"'\xCE\x91", false}};
  for (const auto& c : cases) {
    const std::string bytes = before + " " + word + c.after;
    EXPECT_EQ(hit(bytes.substr(1), final_word), c.final) << testing::PrintToString(c.after);
    EXPECT_EQ(lowered(bytes).find(final_word) != std::string::npos, c.final);
  }
}

// An ASCII phrase skips decoding the bytes that hold neither of the two letters whose lower case
// holds ASCII; no other letter may.
TEST(CaseFold, OnlyTheDottedCapitalIAndTheKelvinSignLowerCaseToAscii) {
  std::vector<char32_t> onto_ascii;
  for (char32_t c = 0x80; c <= 0x10ffff; ++c) {
    if (c >= 0xd800 && c <= 0xdfff) continue;
    const std::string lower = text::lower(utf8_of(c));
    if (std::any_of(lower.begin(), lower.end(), [](char b) { return uint8_t(b) < 0x80; })) onto_ascii.push_back(c);
  }
  EXPECT_EQ(onto_ascii, std::vector<char32_t>(std::begin(content::kFoldOntoAscii), std::end(content::kFoldOntoAscii)));
}

// The anchor is the longest run that only ASCII bytes of a file can match: not k, nor an i that
// ends the phrase.
TEST(CaseFold, AnAnchorIsTheLongestRunOfAsciiThatNoOtherLetterLowerCasesTo) {
  const std::pair<const char*, const char*> cases[] = {
      {"\xC3\xA5smund \xC3\xB8rsted", "smund "},  // åsmund ørsted
      {"\xD0\xBF\xD1\x80\xD0\xB8", ""},         // при
      {"kiosk", "ios"},
      {"taxi", "tax"},
      {"ki", ""},
      {"amber lighthouse", "amber lighthouse"},
      {"\xCE\xB4-12 \xCF\x89", "-12 "},           // δ-12 ω
  };
  for (const auto& [phrase, anchor] : cases) EXPECT_EQ(content::ascii_anchor(phrase), anchor) << phrase;
}

TEST_F(RawScan, FindsANeedleAcrossTheBoundaryOfTwoReads) {
  const std::string needle = "boundary-needle";
  for (size_t start : {content::kReadPiece - needle.size(), content::kReadPiece - 7, content::kReadPiece - 1,
                       content::kReadPiece, 3 * content::kReadPiece - 5}) {
    std::string bytes(start + needle.size() + 100, 'x');
    bytes.replace(start, needle.size(), needle);
    EXPECT_TRUE(hit(bytes, needle)) << start;
  }
  EXPECT_FALSE(hit(std::string(3 * content::kReadPiece, 'x'), needle));
  // A lower-cased match takes up to three bytes of the file for each byte of the phrase: four
  // Kelvin signs (twelve bytes) for "kkkk", across the boundary.
  std::string kelvins(content::kReadPiece - 11, 'x');
  for (int i = 0; i < 4; ++i) kelvins += "\xE2\x84\xAA";
  EXPECT_TRUE(hit(kelvins + "xx", "kkkk"));
}

// The recorded size only shapes the first read: a file that grew since is read to its end.
TEST_F(RawScan, AFileLargerThanRecordedIsReadWhole) {
  std::string bytes(3 * content::kReadPiece + 100, 'x');
  bytes.replace(bytes.size() - 20, 6, "needle");
  const std::string path = dir_.sub("grown");
  fixtures::write_file(path, bytes);
  const query::SubstringFinder finder("needle");
  content::RawScanner scanner(finder, false, cancel_);
  for (uint64_t recorded : {uint64_t(0), uint64_t(10), uint64_t(5000), uint64_t(content::kReadPiece)})
    EXPECT_TRUE(scanner.scan_path(path, recorded)) << recorded;
  // And a small file after a large one, with the scanner's buffers kept.
  EXPECT_TRUE(hit("a small needle", "needle"));
}

TEST_F(RawScan, ACancelledScanIsAMiss) {
  std::string bytes(2 * content::kReadPiece, 'x');
  bytes += "needle";
  cancel_ = true;
  EXPECT_FALSE(hit(bytes, "needle"));
}

// A read that answers short is no end: the needle comes in a later read. A pipe answers the
// first read with the first piece only, since the second is written once the first was taken.
TEST_F(RawScan, AShortReadIsNoEnd) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  std::thread writer([&ends] {
    const auto put = [&ends](std::string_view piece) {
      EXPECT_EQ(::write(ends[1], piece.data(), piece.size()), ssize_t(piece.size()));
    };
    put("a short first piece, ");
    for (int unread = 1; unread > 0;) {
      ASSERT_EQ(::ioctl(ends[1], FIONREAD, &unread), 0);
      if (unread > 0) std::this_thread::yield();
    }
    put("then the needle");
    ::close(ends[1]);
  });
  const query::SubstringFinder finder("needle");
  content::RawScanner scanner(finder, false, cancel_);
  EXPECT_TRUE(scanner.scan(ends[0]));
  writer.join();
  ::close(ends[0]);
}

TEST_F(RawScan, FindsUtf16LeTextAtEvenAndOddOffsets) {
  for (size_t offset : {0, 1, 2, 3}) {
    EXPECT_TRUE(hit(std::string(offset, '\x7f') + utf16le("Hello") + "tail", "hello")) << offset;
  }
  // Across a read boundary too, at either parity.
  for (size_t start : {content::kReadPiece - 4, content::kReadPiece - 5}) {
    std::string bytes(start, 'z');
    EXPECT_TRUE(hit(bytes + utf16le("Hello") + "zz", "hello")) << start;
  }
  // A unit whose high byte is not 0 stands for a 0 byte, not for its low byte.
  EXPECT_FALSE(hit("H\x01" "e\0l\0l\0o\0", "hello"));
}

// Bytes drawn from those that make lower-casing and the views hard: the lead and continuation
// bytes of the two letters that become ASCII (whole, cut and out of order), capitals and small
// letters, 0 bytes and UTF-16 units, other lead bytes and stray continuation bytes.
std::string adversarial_bytes(std::mt19937& random, size_t size) {
  static const std::vector<std::string> pieces = {
      "\xC4\xB0", "\xE2\x84\xAA", "\xC4", "\xE2", "\xE2\x84", "\x84\xAA", "\xB0", "\xAA", "\xC3\x85",
      "\xC3", "\xF0\x9F", "\x80", std::string(1, '\0'), std::string(2, '\0'), "i", "I", "k", "K", "a", "A", "b",
      "B", "\xCE\xA3", "\xE2\x82\xAC", "\xC5\xBF", std::string("a\0", 2), std::string("B\0", 2),
      std::string("k\0", 2), std::string("\xC3\0", 2)};
  std::string bytes;
  while (bytes.size() < size) bytes += pieces[random() % pieces.size()];
  return bytes;
}

// fold_utf8_for_ascii leaves the ASCII bytes, and where runs of them are separated, exactly as
// fold_utf8 does: so every ASCII phrase matches the one where it matches the other.
TEST(CaseFold, TheFoldForAnAsciiPhraseKeepsTheAsciiRunsOfTheFullFold) {
  const auto ascii_runs = [](std::string_view folded) {
    std::string runs;
    for (char c : folded) {
      if (uint8_t(c) < 0x80) runs.push_back(c);
      else if (runs.empty() || runs.back() != '|') runs.push_back('|');
    }
    return runs;
  };
  std::mt19937 random(7);
  for (int trial = 0; trial < 5000; ++trial) {
    const std::string bytes = adversarial_bytes(random, 1 + random() % 64);
    const std::string full = lowered(bytes);
    std::string for_ascii(bytes.size(), '\0');
    for_ascii.resize(content::fold_utf8_for_ascii(bytes.data(), bytes.size(), for_ascii.data()));
    ASSERT_EQ(ascii_runs(for_ascii), ascii_runs(full)) << testing::PrintToString(bytes);
  }
}

// A needle's bytes in random capitals, each i or k at times as the letter whose lower case holds
// it, at times with one byte cut out; or its UTF-16LE form in random capitals, at times with one
// unit's high byte not 0.
std::string disguised(std::mt19937& random, std::string_view needle) {
  std::string out;
  if (random() % 2) {
    for (char c : needle) {
      const char lower = text::ascii_lower(c);
      if (lower == 'i' && random() % 2) out += "\xC4\xB0";
      else if (lower == 'k' && random() % 2) out += "\xE2\x84\xAA";
      else out.push_back(random() % 2 ? char(std::toupper(uint8_t(c))) : c);
    }
    if (random() % 4 == 0) out.erase(random() % out.size(), 1);
    return out;
  }
  for (char c : needle) {
    out.push_back(random() % 2 ? char(std::toupper(uint8_t(c))) : c);
    out.push_back('\0');
  }
  if (random() % 4 == 0) out[1 + 2 * (random() % needle.size())] = '\x01';
  return out;
}

// The scan matches exactly where the file's bytes, lower-cased whole unless the search is
// case-sensitive, or one of the two UTF-16LE views built one unit at a time holds the needle:
// for needles taking each way through the scan (their own ASCII anchor, a long anchor with i or
// k, a short one, letters other than ASCII, with and without a run of ASCII).
TEST_F(RawScan, MatchesWhereTheFoldedBytesOrAUnitByUnitViewHoldTheNeedle) {
  const auto view_holds = [](std::string_view bytes, std::string_view needle, bool case_sensitive) {
    for (size_t first : {0, 1}) {
      std::string view;
      for (size_t i = first; i + 1 < bytes.size(); i += 2)
        view.push_back(bytes[i + 1] != 0 ? '\0' : case_sensitive ? bytes[i] : text::ascii_lower(bytes[i]));
      if (view.find(needle) != std::string::npos) return true;
    }
    return false;
  };
  std::mt19937 random(11);
  const std::string needles[] = {"ab", "bAb", "abAbI", "aBk", "ki", "kiosk", "bIab", "k\xC3\x85", "aAb\xC3\x85"};
  int in_bytes_only = 0, in_views_only = 0;
  for (int trial = 0; trial < 2000; ++trial) {
    const std::string& needle = needles[trial % std::size(needles)];
    std::string bytes = adversarial_bytes(random, random() % 20) + disguised(random, needle);
    if (random() % 4 == 0) bytes.pop_back();
    else bytes += adversarial_bytes(random, random() % 20);
    for (bool case_sensitive : {false, true}) {
      const std::string raw = content::needle_of(needle, case_sensitive);
      const std::string searched = case_sensitive ? bytes : lowered(bytes);
      const bool in_views = view_holds(bytes, raw, case_sensitive);
      const bool in_bytes = searched.find(raw) != std::string::npos;
      in_views_only += in_views && !in_bytes;
      in_bytes_only += in_bytes && !in_views;
      EXPECT_EQ(hit(bytes, needle, case_sensitive), in_bytes || in_views)
          << testing::PrintToString(bytes) << " / " << needle << " / " << case_sensitive;
    }
  }
  // The cases reach both.
  EXPECT_GT(in_views_only, 300);
  EXPECT_GT(in_bytes_only, 300);
}

TEST_F(RawScan, NonRegularFilesAreMissesWithoutBlocking) {
  const std::string fifo = dir_.sub("pipe");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const query::SubstringFinder finder("hello");
  content::RawScanner scanner(finder, false, cancel_);
  EXPECT_FALSE(scanner.scan_path(fifo));
  EXPECT_FALSE(scanner.scan_path(dir_.path()));
  EXPECT_FALSE(scanner.scan_path(dir_.sub("missing")));
}

// What a name claims is not what is read: a link is searched as the regular file it leads to and
// as nothing else (a large sparse file, an endless /proc file, a FIFO, a device, a folder, a
// loop, nothing at all); the file's own size decides, not the size the index recorded. Each case
// that reads would take minutes (or never end, or block) if its bound did not hold.
TEST_F(RawScan, ALinkIsSearchedAsTheRegularFileItLeadsToWithinTheScanLimit) {
  const std::string sparse = dir_.sub("sparse");
  fixtures::write_file(sparse, "needle at the start");
  ASSERT_EQ(::truncate(sparse.c_str(), off_t(10) << 30), 0);  // 10 GB, holding almost nothing
  const std::string small = dir_.sub("small");
  fixtures::write_file(small, "a small needle");
  const std::string fifo = dir_.sub("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_EQ(::symlink(small.c_str(), dir_.sub("to-small").c_str()), 0);
  ASSERT_EQ(::symlink(dir_.sub("loop-b").c_str(), dir_.sub("loop-a").c_str()), 0);
  ASSERT_EQ(::symlink(dir_.sub("loop-a").c_str(), dir_.sub("loop-b").c_str()), 0);
  const struct {
    const char* name;
    std::string target;  // linked to from x.txt when not empty
    std::string path;    // else scanned itself
    bool hit;
  } cases[] = {
      {"a link to a small file", small, "", true},
      {"a link to a link to a small file", dir_.sub("to-small"), "", true},
      {"a link to a large sparse file", sparse, "", false},
      {"a link to an endless /proc file", "/proc/self/pagemap", "", false},
      {"a link to a FIFO", fifo, "", false},
      {"a link to a device", "/dev/zero", "", false},
      {"a link to a folder", dir_.path(), "", false},
      {"a loop of links", dir_.sub("loop-a"), "", false},
      {"a dangling link", dir_.sub("missing"), "", false},
      {"a file whose own size is over the limit", "", sparse, false},
  };
  const query::SubstringFinder finder("needle");
  content::RawScanner scanner(finder, false, cancel_);
  for (const auto& c : cases) {
    std::string path = c.path;
    if (!c.target.empty()) {
      path = dir_.sub("x.txt");
      ::unlink(path.c_str());
      ASSERT_EQ(::symlink(c.target.c_str(), path.c_str()), 0);
    }
    int unread = 0;
    EXPECT_EQ(scanner.scan_path(path, 33, &unread), c.hit) << c.name;
    EXPECT_EQ(unread, 0) << c.name;  // none of them is a file that could not be read
  }
}

// A file that is there but cannot be opened for a reason of its own is told apart from a miss:
// names that are not UTF-8 and read alike, whichever of them the spelling names.
TEST_F(RawScan, AFileThatCannotBeOpenedIsToldByItsError) {
  fixtures::write_file(dir_.sub("dup\xFF"), "needle");
  fixtures::write_file(dir_.sub("dup\xFE"), "needle");
  const query::SubstringFinder finder("needle");
  content::RawScanner scanner(finder, false, cancel_);
  int unread = 0;
  EXPECT_FALSE(scanner.scan_path(dir_.sub("dup\xEF\xBF\xBD"), 6, &unread));
  EXPECT_EQ(unread, platform::kSharedSpelling);
}

TEST_F(RawScan, AScanStopsAtItsLimitWhateverTheFileGoesOnWith) {
  const query::SubstringFinder finder("needle");
  content::RawScanner scanner(finder, false, cancel_);
  // A /proc file says its size is 0 and answers reads far beyond any limit.
  const platform::UniqueFd pagemap(::open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(pagemap.valid());
  EXPECT_FALSE(scanner.scan(pagemap.get(), 0));

  std::string bytes(2 * content::kReadPiece, 'x');
  bytes += "needle";
  const std::string path = dir_.sub("long");
  fixtures::write_file(path, bytes);
  for (const auto& [limit, found] : {std::pair{content::kReadPiece, false}, std::pair{uint64_t(bytes.size()), true}}) {
    const platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    EXPECT_EQ(scanner.scan(fd.get(), 0, limit), found) << limit;
  }
}

}  // namespace
