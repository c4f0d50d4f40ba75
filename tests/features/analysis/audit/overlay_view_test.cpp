// The audit of a folder whose only other copies are the same files seen through an overlay's
// merged view: the view's device is its own, but its files are the folder's, so such a file is
// not covered; a file the view holds in its upper layer (written there since) is a copy of its own.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "app/state/recording_sink.h"
#include "app/state/state_for_tests.h"
#include "core/walk/scan_path.h"
#include "doc_fixtures.h"
#include "features/analysis/audit/audit_folder.h"
#include "support/overlay_mount.h"
#include "support/temp_dir.h"

namespace audit {
namespace {

namespace fs = std::filesystem;

const TaskRunner kInPlace = [](std::function<AuditOut()> work) { return work(); };

TEST(OverlayViewAudit, TheMergedViewOfAFoldersOwnLayerCoversNothing) {
  TempDir tree;
  testing_support::OverlayMount overlay(fs::canonical(tree.path()).string());
  fs::create_directories(overlay.at("lower/doc"));
  fixtures::write_file(overlay.at("lower/doc/only-here.txt"), "the lower layer's own bytes");
  fixtures::write_file(overlay.at("lower/doc/copied-up.txt"), "bytes written again above");
  if (!overlay.mount()) GTEST_SKIP() << overlay.refusal();
  // Written through the view with the same bytes: the upper layer now holds a file of its own.
  fixtures::write_file(overlay.at("merged/doc/copied-up.txt"), "bytes written again above");

  std::unique_ptr<state::AppState> owned = state::AppStateForTests::make();
  uint32_t vol = 1;
  for (const char* root : {"lower", "merged"}) {
    mft::ScanProgress progress;
    auto scanned = mft::scan_path(overlay.at(root), progress);
    ASSERT_TRUE(std::holds_alternative<mft::VolumeIndex>(scanned)) << root;
    owned->indexes.lock()->emplace(vol++, std::get<mft::VolumeIndex>(std::move(scanned)));
  }
  testing_support::RecordingSink sink;
  const state::App app{*owned, sink};
  FolderAudit setup;
  setup.not_copy.trash = std::make_shared<const paths::TrashRule>("", std::vector<std::string>{}, ::getuid());
  const reply::Answer answer = audit_folder(app, overlay.at("lower/doc"), false, kInPlace, setup);
  ASSERT_TRUE(answer.ok) << answer.text;
  const nlohmann::json out = nlohmann::json::parse(answer.text);
  EXPECT_EQ(out["total"], 2);
  EXPECT_EQ(out["covered"], 1) << answer.text;
  EXPECT_EQ(out["mismatched"], nlohmann::json::array({overlay.at("lower/doc/only-here.txt")})) << answer.text;
  ASSERT_EQ(out["safe_paths"].size(), 1u) << answer.text;
  EXPECT_EQ(out["safe_paths"][0][0], overlay.at("lower/doc/copied-up.txt"));
}

}  // namespace
}  // namespace audit
