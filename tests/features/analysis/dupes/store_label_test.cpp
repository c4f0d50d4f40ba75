#include "features/analysis/dupes/store_label.h"

#include <gtest/gtest.h>

#include "support/index_check.h"

namespace dupes {
namespace {

TEST(StoreLabelTest, FirstStoreFolderOfThePathDecides) {
  const struct {
    const char* path;
    StoreLabel label;
  } cases[] = {
      {"/games/steamapps/common/Portal/bin/portal.exe", "Steam · Portal"},
      {"/games/SteamApps/Common/Half Life/hl.exe", "Steam · Half Life"},  // rule words in any case
      {"/games/steamapps/common/readme.txt", "Steam"},                    // nothing inside a game folder
      {"/games/steamapps/common/Portal", "Steam"},                        // the game folder is the file
      {"/games/steamapps/downloading/x.bin", "Steam"},
      {"/games/steamapps", "Steam"},
      {"/games/steamapps2/common/Portal/x", std::nullopt},  // whole components only
      {"/x/GOG Galaxy/Games/a.dat", "GOG Galaxy"},
      {"/x/Epic Games/steamapps/common/G/a.pak", "Epic Games"},  // the first store folder wins
      {"/mnt/c/Program Files/WindowsApps/app/a.dll", "Microsoft Store"},
      {"/home/ann/report.pdf", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(store_label(std::string_view(c.path)), c.label) << c.path;
}

// The memoised labels of index rows agree with the labels of their paths, with store folders in
// the root, in folders, as the file's own name, and below a broken parent chain.
TEST(StoreLabelTest, RowLabelsAgreeWithTheirPaths) {
  for (const char* root : {"/", "/data", "/data/steamapps/common"}) {
    testing_support::IndexBuilder builder;
    for (const char* path : {"a.txt", "steamapps/common/G/x/a.txt", "steamapps/common/a.txt", "Epic Games/a.txt",
                             "deep/er/windowsapps", "Game/a.txt", "Game/sub/a.txt"})
      builder.file(path, 10, 4096);
    builder.raw(900, "lost.txt", 777, false);  // parent not in the index
    const mft::VolumeIndex index = builder.build(root);
    RowLabels labels(index);
    for (uint32_t row = 0; row < index.rows.size(); ++row) {
      if (index.rows[row].is_dir) continue;
      EXPECT_EQ(labels.of_row(row), store_label(index.full_path(row))) << index.full_path(row);
    }
  }
}

}  // namespace
}  // namespace dupes
