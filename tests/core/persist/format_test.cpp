#include "core/persist/format.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <initializer_list>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "core/mft/finalize.h"
#include "support/index_check.h"

namespace persist {
namespace {

using testing_support::IndexBuilder;

std::string from_hex(std::string_view hex) {
  std::string bytes;
  for (size_t i = 0; i + 1 < hex.size();) {
    if (hex[i] == ' ') {
      ++i;
      continue;
    }
    bytes.push_back(char(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    i += 2;
  }
  return bytes;
}

// Writes fields of a cache file by hand, so that tests can make any file, broken ones included.
class Bytes {
 public:
  Bytes& u32(uint32_t v) { return put(v, 4); }
  Bytes& u64(uint64_t v) { return put(v, 8); }
  Bytes& u8(uint8_t v) { return put(v, 1); }
  Bytes& text(std::string_view s) {
    u64(s.size());
    out_.append(s);
    return *this;
  }
  Bytes& header(uint64_t rows, uint32_t version = 5) { return u32(version).text("/r").text("WALK").u8(0).u64(rows); }
  Bytes& row(uint64_t frn, std::string_view name, uint8_t is_dir = 0, uint64_t parent = 5) {
    return u64(frn).u64(parent).text(name).u8(is_dir).u64(10).u64(4096).u64(0);
  }
  // The root device and the links after the rows: (frn, device, inode) each.
  Bytes& links(std::initializer_list<std::array<uint64_t, 3>> names = {}, uint64_t root_device = 0) {
    u64(root_device).u64(names.size());
    for (const auto& [frn, dev, ino] : names) u64(frn).u64(dev).u64(ino);
    return *this;
  }
  const std::string& str() const { return out_; }

 private:
  Bytes& put(uint64_t v, int width) {
    for (int i = 0; i < width; ++i) out_.push_back(char(v >> (8 * i)));
    return *this;
  }
  std::string out_;
};

mft::VolumeIndex small_index_with_journal() {
  IndexBuilder b;
  b.dir("Docs", 1000);
  b.file("Docs/a.txt", 5, 4096, -1500);
  mft::VolumeIndex index = b.build("/r");
  index.journal = {{0x1122334455667788, 7}};
  index.position = 0x99;
  return index;
}

TEST(FormatTest, GoldenBytesOfASmallIndexWithAJournal) {
  const std::string want = from_hex(
      "05000000"
      "0200000000000000 2f72"
      "0400000000000000 57414c4b"
      "01 8877665544332211 9900000000000000"  // the current position, not the scan's event id
      "0200000000000000"
      // rows in the index's order: "a.txt" sorts before "docs"
      "6500000000000000 6400000000000000 0500000000000000 612e747874 00"
      "0500000000000000 0010000000000000 24faffffffffffff"
      "6400000000000000 0500000000000000 0400000000000000 446f6373 01"
      "0000000000000000 0000000000000000 e803000000000000"
      "0000000000000000 0000000000000000");  // no root device, no links
  const mft::VolumeIndex index = small_index_with_journal();
  const auto got = encode(index);
  EXPECT_EQ(std::string(got.data(), got.size()), want);
  EXPECT_EQ(encoded_size(index), want.size());
}

TEST(FormatTest, WithoutJournalTheTagIsZeroAndTombstonesAreNotWritten) {
  IndexBuilder b;
  b.file("keep", 1, 1);
  b.file("gone", 1, 1);
  mft::VolumeIndex index = b.build("/r");
  for (mft::Entry& e : index.rows) e.deleted = index.name(e) == "gone";
  const auto got = encode(index);
  EXPECT_EQ(std::string(got.data(), got.size()), Bytes().header(1).u64(100).u64(5).text("keep").u8(0).u64(1).u64(1).u64(0).links().str());
}

// Rows are encoded piece by piece on several threads: the file is the rows one after another,
// whatever pieces the tombstones leave short or empty.
TEST(FormatTest, ManyRowsEncodeInRowOrderWithoutTheirTombstones) {
  IndexBuilder b;
  for (int i = 0; i < 40'000; ++i) b.file("f" + std::to_string(i), 10, 4096);
  mft::VolumeIndex index = b.build("/r");
  for (size_t row = 0; row < index.rows.size(); ++row)
    index.rows[row].deleted = row % 7 == 3 || (row >= 16'384 && row < 2 * 16'384);  // one piece wholly
  Bytes rows;
  uint64_t live = 0;
  for (const mft::Entry& e : index.rows) {
    if (e.deleted) continue;
    rows.row(e.frn, index.name(e), e.is_dir, e.parent);
    ++live;
  }
  const std::string want = Bytes().header(live).str() + rows.links().str();
  const auto got = encode(index);
  EXPECT_EQ(std::string(got.data(), got.size()), want);
  EXPECT_EQ(encoded_size(index), want.size());
}

TEST(FormatTest, DecodeReadsWhatEncodeWrote) {
  const auto bytes = encode(small_index_with_journal());
  std::optional<PersistFile> file = decode(std::string_view(bytes.data(), bytes.size()) );
  ASSERT_TRUE(file);
  EXPECT_EQ(file->version, 5u);
  EXPECT_EQ(file->root, "/r");
  EXPECT_EQ(file->label, "WALK");
  EXPECT_EQ(file->journal, (std::pair<uint64_t, uint64_t>{0x1122334455667788, 0x99}));
  ASSERT_EQ(file->entries.size(), 2u);
  const mft::Entry& a = file->entries.rows()[0];
  EXPECT_EQ(file->entries.name(a), "a.txt");
  EXPECT_EQ(a.frn, 101u);
  EXPECT_EQ(a.parent, 100u);
  EXPECT_EQ(a.size, 5u);
  EXPECT_EQ(a.alloc, 4096u);
  EXPECT_EQ(a.mtime, -1500);
  EXPECT_FALSE(a.is_dir);
  EXPECT_TRUE(file->entries.rows()[1].is_dir);
}

// A cache of a finished index comes back as the very index: its rows, in key order already, keep
// their places through the finishing pass, names whose lower case is longer or shorter included.
TEST(FormatTest, AFinishedIndexComesBackWhole) {
  IndexBuilder b;
  const std::vector<std::string> stems = {"Report", "report", "\xC4\xB0stanbul", "\xE2\x84\xAA", "\xC3\x89t\xC3\xA9", "x"};
  for (int i = 0; i < 70'000; ++i) b.file(stems[size_t(i) % stems.size()] + std::to_string(i / 2), 10, 4096);
  const mft::VolumeIndex index = b.build("/r");
  const auto bytes = encode(index);
  std::optional<PersistFile> file = decode(std::string_view(bytes.data(), bytes.size()));
  ASSERT_TRUE(file);
  const mft::VolumeIndex back = mft::finalize("/r", std::move(file->entries), mft::Clock::now(), mft::kMethodWalk, {});
  ASSERT_EQ(back.rows.size(), index.rows.size());
  for (uint32_t row = 0; row < index.rows.size(); ++row) {
    ASSERT_EQ(back.rows[row].frn, index.rows[row].frn) << "row " << row;
    ASSERT_EQ(back.name(row), index.name(row)) << "row " << row;
    ASSERT_EQ(back.lower_name(row), index.lower_name(row)) << "row " << row;
  }
  EXPECT_EQ(back.name_blob, index.name_blob);
  EXPECT_EQ(back.names, index.names);
  testing_support::expect_index_invariants(back);
}

// Large files are decoded in pieces on several threads: every row lands in its place with its
// own name, and a bad row anywhere rejects the whole file.
TEST(FormatTest, ManyRowsDecodeInOrderAndOneBadRowRejectsTheFile) {
  constexpr uint64_t kRows = 40'000;  // more than one piece
  const auto file_with = [&](uint64_t bad_row) {
    Bytes bytes;
    bytes.header(kRows);
    for (uint64_t i = 0; i < kRows; ++i)
      bytes.row(100 + i, i == bad_row ? std::string("\xff") : "n" + std::to_string(i), uint8_t(i % 2));
    return bytes.links().str();
  };
  const std::optional<PersistFile> file = decode(file_with(UINT64_MAX));
  ASSERT_TRUE(file);
  ASSERT_EQ(file->entries.size(), kRows);
  for (uint64_t i : {uint64_t{0}, uint64_t{16'383}, uint64_t{16'384}, uint64_t{25'001}, kRows - 1}) {
    const mft::Entry& e = file->entries.rows()[i];
    EXPECT_EQ(e.frn, 100 + i);
    EXPECT_EQ(file->entries.name(e), "n" + std::to_string(i));
    EXPECT_EQ(e.is_dir, i % 2 == 1);
  }
  for (uint64_t bad : {uint64_t{0}, uint64_t{20'000}, kRows - 1}) EXPECT_FALSE(decode(file_with(bad))) << "bad row " << bad;
  const std::string whole = file_with(UINT64_MAX);
  const size_t rows_end = whole.size() - 16;  // the root device and the link count follow the rows
  EXPECT_FALSE(decode(whole.substr(0, rows_end - 1) + whole.substr(rows_end)));
}

TEST(FormatTest, BytesAfterTheLastLinkAreIgnored) {
  EXPECT_TRUE(decode(Bytes().header(1).row(100, "a").links().str() + "trailing"));
  EXPECT_TRUE(decode(Bytes().header(1).row(100, "a").links({{100, 8, 9}}).str() + "trailing"));
}

// The files of a file with more than one link come back as such, whatever the rows' order.
TEST(FormatTest, LinksComeBackWithTheirRows) {
  IndexBuilder b;
  const uint64_t one = b.file("one", 10, 4096);
  const uint64_t other = b.file("d/other", 10, 4096);
  const uint64_t alone = b.file("alone", 10, 4096);
  mft::VolumeIndex index = b.build("/r");
  const platform::FileKey file{8, 77};
  index.links.add(one, file);
  index.links.add(other, file);
  index.links.add(alone, {8, 78});
  index.root_device = 8;
  const auto bytes = encode(index);
  EXPECT_EQ(encoded_size(index), bytes.size());
  std::optional<PersistFile> decoded = decode(std::string_view(bytes.data(), bytes.size()));
  ASSERT_TRUE(decoded);
  const mft::VolumeIndex back = mft::finalize("/r", std::move(decoded->entries), mft::Clock::now(), mft::kMethodWalk, {});
  const std::span<const uint64_t> names = back.links.names_of(file);
  EXPECT_EQ(std::set<uint64_t>(names.begin(), names.end()), (std::set<uint64_t>{one, other}));
  EXPECT_EQ(back.links.file_of(alone), (platform::FileKey{8, 78}));
  EXPECT_EQ(back.links.size(), 3u);
  EXPECT_EQ(decoded->root_device, 8u);
}

TEST(FormatTest, EveryTruncationIsRejected) {
  const auto bytes = encode(small_index_with_journal());
  for (size_t len = 0; len < bytes.size(); ++len)
    EXPECT_FALSE(decode(std::string_view(bytes.data(), len))) << "length " << len;
}

TEST(FormatTest, RejectsBadFiles) {
  const uint64_t kHuge = UINT64_MAX;
  // A whole piece of rows with long names, and a count that claims a second piece: the names of
  // the first alone pass the room the data leaves beside as many rows as it could hold.
  Bytes one_piece_of_two;
  one_piece_of_two.header(2 * 16'384);
  for (uint64_t i = 0; i < 16'384; ++i) one_piece_of_two.row(100 + i, std::string(60, 'a') + std::to_string(i));
  one_piece_of_two.links();
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"version 3", Bytes().header(1, 3).row(100, "a").links().str()},
      {"version 4, whose files have no links", Bytes().header(1, 4).row(100, "a").str()},
      {"version 4 with a link count", Bytes().header(1, 4).row(100, "a").links().str()},
      {"version 6", Bytes().header(1, 6).row(100, "a").links().str()},
      {"no root device", Bytes().header(1).row(100, "a").str()},
      {"no link count", Bytes().header(1).row(100, "a").u64(0).str()},
      {"more links than present", Bytes().header(1).row(100, "a").u64(0).u64(2).u64(100).u64(1).u64(2).str()},
      {"absurd link count", Bytes().header(1).row(100, "a").u64(0).u64(kHuge).str()},
      {"zero rows", Bytes().header(0).str()},
      {"journal tag 2", Bytes().u32(5).text("/r").text("WALK").u8(2).u64(1).u64(1).u64(1).row(100, "a").links().str()},
      {"is_dir 2", Bytes().header(1).row(100, "a", 2).links().str()},
      {"is_dir 0xff", Bytes().header(1).row(100, "a", 0xff).links().str()},
      {"invalid UTF-8 name", Bytes().header(1).row(100, "a\xff").links().str()},
      {"surrogate in name", Bytes().header(1).row(100, "\xed\xa0\x80").links().str()},
      {"invalid UTF-8 root", Bytes().u32(5).text("/\xc0").text("WALK").u8(0).u64(1).row(100, "a").links().str()},
      {"invalid UTF-8 label", Bytes().u32(5).text("/r").text("\x80").u8(0).u64(1).row(100, "a").links().str()},
      {"empty name", Bytes().header(1).row(100, "").links().str()},
      {"name longer than any file system's", Bytes().header(1).row(100, std::string(70000, 'a')).links().str()},
      {"more rows than present", Bytes().header(3).row(100, "a").row(101, "b").links().str()},
      {"a second piece claimed, not present", one_piece_of_two.str()},
      {"absurd root length", Bytes().u32(5).u64(kHuge).str() + "/r"},
      {"absurd label length", Bytes().u32(5).text("/r").u64(kHuge - 3).str()},
      {"absurd row count", Bytes().header(kHuge).row(100, "a").links().str()},
      {"absurd row count, no rows", Bytes().header(uint64_t{1} << 60).str()},
      {"absurd name length", Bytes().header(1).u64(100).u64(5).u64(kHuge).str() + "a"},
      {"empty file", ""},
  };
  for (const auto& c : cases) EXPECT_FALSE(decode(c.bytes)) << c.what;
}

}  // namespace
}  // namespace persist
