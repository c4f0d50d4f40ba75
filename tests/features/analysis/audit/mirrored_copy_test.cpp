// The audit of a backup made the ordinary way: a tree copied with its links kept as links
// (`cp -a`), both sides scanned, the copy audited. Every file of the copy has its original at
// the same place below the original folder, so the copy is safe whole.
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
#include "support/temp_dir.h"

namespace audit {
namespace {

namespace fs = std::filesystem;

const TaskRunner kInPlace = [](std::function<AuditOut()> work) { return work(); };

class MirroredCopy : public ::testing::Test {
 protected:
  void put(const std::string& relative, const std::string& bytes) {
    fs::create_directories(fs::path(tree_.sub(relative)).parent_path());
    fixtures::write_file(tree_.sub(relative), bytes);
  }
  void link(const std::string& relative, const std::string& target) {
    fs::create_directories(fs::path(tree_.sub(relative)).parent_path());
    ASSERT_EQ(::symlink(target.c_str(), tree_.sub(relative).c_str()), 0);
  }
  // The original tree: nine packages whose news files share name and size (more than one
  // key's list takes), links to files of a sibling package, a link to a file outside, a relative
// link that leads out of the tree (the copy's leads nowhere) and a link to a folder.
  void make_original() {
    for (int n = 0; n < 9; ++n) {
      const std::string package = "orig/doc/pkg" + std::to_string(n);
      put(package + "/NEWS.gz", "news of pkg" + std::to_string(n));
      link(package + "/changelog.gz", "../common/changelog.gz");
    }
    put("orig/doc/common/changelog.gz", "the shared changelog");
    put("elsewhere/notes.txt", "notes kept elsewhere");
    link("orig/doc/pkg0/notes.txt", tree_.sub("elsewhere/notes.txt"));
    put("orig/lists/list", "a list beside the documents");
    link("orig/doc/pkg1/list", "../../lists/list");  // leads nowhere from the copy
    link("orig/doc/cc", "pkg2");                      // a link to a folder
  }
  nlohmann::json audit_copy() {
    fs::create_directories(tree_.sub("backup"));
    fs::copy(tree_.sub("orig/doc"), tree_.sub("backup/doc"), fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    mft::ScanProgress progress;
    auto scanned = mft::scan_path(tree_.path(), progress);
    EXPECT_TRUE(std::holds_alternative<mft::VolumeIndex>(scanned));
    state_.indexes.lock()->emplace(1, std::get<mft::VolumeIndex>(std::move(scanned)));
    FolderAudit setup;
    setup.not_copy.trash = std::make_shared<const paths::TrashRule>("", std::vector<std::string>{}, ::getuid());
    const reply::Answer answer = audit_folder(app_, tree_.sub("backup/doc"), false, kInPlace, setup);
    EXPECT_TRUE(answer.ok) << answer.text;
    return answer.ok ? nlohmann::json::parse(answer.text) : nlohmann::json::object();
  }

  TempDir tree_;
  std::unique_ptr<state::AppState> owned_ = state::AppStateForTests::make();
  state::AppState& state_ = *owned_;
  testing_support::RecordingSink sink_;
  state::App app_{state_, sink_};
};

TEST_F(MirroredCopy, EveryFileAndLinkOfTheCopyIsCovered) {
  make_original();
  const nlohmann::json out = audit_copy();
  EXPECT_EQ(out["total"], 9 * 2 + 4);
  EXPECT_EQ(out["covered"], out["total"]);
  EXPECT_TRUE(out["mismatched"].empty()) << out["mismatched"].dump();
  EXPECT_TRUE(out["unique"].empty()) << out["unique"].dump();
  EXPECT_TRUE(out["lost"].empty()) << out["lost"].dump();
}

}  // namespace
}  // namespace audit
