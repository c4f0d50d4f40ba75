/*
 * Tests list_subfolders on indexes installed as volume 1. It answers every child folder of a
 * folder, or of the root when no frn is given, sorted by lower-case name up to kMaxSubfolders,
 * with the count of all and a truncated flag. One test sets it beside list_dir, whose answer holds
 * only the kMaxItems largest entries and so can leave a small folder out.
 */
#include "features/analysis/space/subfolders.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "features/analysis/space/list_dir.h"
#include "space_fixture.h"
#include "support/index_check.h"

namespace {

using nlohmann::json;
using testing_support::IndexBuilder;

class SubfoldersTest : public testing_support::SpaceTest {
 protected:
  // Every test installs its index as volume 1, so this asks only about volume 1; ok() fails the
  // test on a failed answer.
  json subfolders(std::optional<uint64_t> frn = std::nullopt) {
    return ok(space::list_subfolders(state_, 1, frn));
  }
};

// The listing of the Disk Space view answers the largest entries; the tree needs every folder.
TEST_F(SubfoldersTest, ASmallFolderAmongManyLargerFilesIsListed) {
  IndexBuilder b;
  // 450 files of 4096 bytes outrank the folder of one byte, so list_dir's capped listing fills up
  // without big/small.
  for (int i = 0; i < 450; ++i) b.file("big/file-" + std::to_string(i), 4096, 4096);
  b.file("big/small/tiny", 1, 1);
  install(1, b.build("/r"));
  const uint64_t big = b.frn_of("big");
  ASSERT_EQ(ok(space::list_dir(state_, at(1, big), clock_)).at("items").size(), space::kMaxItems)
      << "the largest entries leave the folder out";
  EXPECT_EQ(subfolders(big).dump(),
            json::parse(R"({"vol":1,"frn":)" + std::to_string(big) + R"(,"total":1,"folders":[)" +
                        R"({"frn":)" + std::to_string(b.frn_of("big/small")) + R"(,"name":"small"}],"truncated":false})")
                .dump());
}

TEST_F(SubfoldersTest, FoldersOnlyByLowerCaseNameThenBytesWhateverTheirSizes) {
  IndexBuilder b;
  b.file("zeta/huge", 1 << 20, 1 << 20);
  b.dir("music");
  b.dir("Music");
  b.dir("Älter");
  b.dir("alpha");
  b.file("a-file", 10, 10);
  b.file("alpha/inner/deep", 5, 5);
  install(1, b.build("/r"));
  // Sizes play no part: zeta holds a MiB yet sorts by name. Music and music tie in lower case, and
  // the byte order puts 'M' first. Älter comes last because its first byte is above ASCII. The
  // file a-file is left out.
  EXPECT_EQ(names(subfolders().at("folders")), (std::vector<std::string>{"alpha", "Music", "music", "zeta", "Älter"}));
  EXPECT_EQ(names(subfolders(b.frn_of("alpha")).at("folders")), std::vector<std::string>{"inner"});
  EXPECT_EQ(subfolders(b.frn_of("alpha/inner")).at("folders"), json::array());
}

TEST_F(SubfoldersTest, AnsweredUpToTheBoundWithTheCountOfAll) {
  IndexBuilder b;
  // There are kMaxSubfolders + 1 folders, named from 100000 so that name order and number order
  // agree; the last one is cut off.
  for (size_t i = 0; i <= space::kMaxSubfolders; ++i) b.dir("d/" + std::to_string(100000 + i));
  install(1, b.build("/r"));
  const json answer = subfolders(b.frn_of("d"));
  EXPECT_EQ(answer.at("total"), space::kMaxSubfolders + 1);
  EXPECT_EQ(answer.at("truncated"), true);
  ASSERT_EQ(answer.at("folders").size(), space::kMaxSubfolders);
  EXPECT_EQ(answer.at("folders").front().at("name"), "100000");
  EXPECT_EQ(answer.at("folders").back().at("name"), std::to_string(100000 + space::kMaxSubfolders - 1));
}

TEST_F(SubfoldersTest, AnUnscannedVolumeFails) {
  const reply::Answer answer = space::list_subfolders(state_, 7, std::nullopt);
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.text, "volume not scanned");
}

}  // namespace
