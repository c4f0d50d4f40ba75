/*
 * Tests which paths count as trash. These are the home Trash found from XDG_DATA_HOME or HOME, any
 * home Trash by its .local/share/Trash shape, and the .Trash-UID and .Trash/UID folders. A Trash
 * folder itself counts only for contains_or_is. A linked files folder is followed to its target
 * and also known by device and inode.
 */
#include "base/path/trash_rule.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "support/saved_env.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// The lambda owns the moved map, so the returned pointers stay valid while the lookup lives.
platform::EnvLookup env_of(std::map<std::string, std::string> vars) {
  return [vars = std::move(vars)](const char* name) -> const char* {
    const auto it = vars.find(name);
    return it == vars.end() ? nullptr : it->second.c_str();
  };
}

TEST(TrashRule, HomeTrashFollowsGiosDataFolderRule) {
  EXPECT_EQ(paths::home_trash(env_of({{"HOME", "/home/ann"}}), "/w"), "/home/ann/.local/share/Trash");
  // An empty XDG_DATA_HOME counts as unset.
  EXPECT_EQ(paths::home_trash(env_of({{"HOME", "/home/ann"}, {"XDG_DATA_HOME", ""}}), "/w"),
            "/home/ann/.local/share/Trash");
  EXPECT_EQ(paths::home_trash(env_of({{"HOME", "/home/ann"}, {"XDG_DATA_HOME", "/data//xdg/"}}), "/w"), "/data/xdg/Trash");
  // A relative XDG_DATA_HOME is taken from the given folder '/w': 'rel/../d' becomes '/w/d'.
  EXPECT_EQ(paths::home_trash(env_of({{"HOME", "/home/ann"}, {"XDG_DATA_HOME", "rel/../d"}}), "/w"), "/w/d/Trash");
  EXPECT_EQ(paths::home_trash(env_of({}), "/w"), "");
}

TEST(TrashRule, PathsInsideEveryKindOfTrash) {
  const paths::TrashRule rule("/data/xdg/Trash", {}, 1000);
  struct Case {
    std::string path;
    bool inside;
  } cases[] = {
      {"/data/xdg/Trash/files/a.jpg", true},
      {"/data/xdg/Trash", false},
      {"/data/xdg/Trashy/a", false},
      {"/home/bob/.local/share/Trash/files/a", true},    // another user's home Trash
      {"/backup/home/ann/.local/share/Trash/info/a.trashinfo", true},
      {"/home/bob/.local/share/Trash", false},
      {"/home/bob/.local/share/Trashcan/a", false},
      {"/media/stick/.Trash-1000/files/a", true},
      {"/media/stick/.Trash/1000/files/a", true},
      {"/backup/stick/.Trash-1001/files/a", true},
      {"/media/stick/.Trash-1000", false},
      {"/home/ann/Photos/a.jpg", false},
      {"/home/ann/My.Trash/a", false},
  };
  // Names that only begin with Trash, such as Trashy or Trashcan, do not count.
  for (const Case& c : cases) EXPECT_EQ(rule.contains(c.path), c.inside) << c.path;
  EXPECT_TRUE(rule.contains_or_is("/data/xdg/Trash"));
  EXPECT_TRUE(rule.contains_or_is("/media/stick/.Trash-1000"));
  EXPECT_TRUE(rule.contains_or_is("/home/bob/.local/share/Trash"));
  EXPECT_FALSE(rule.contains_or_is("/home/ann/Photos"));
}

TEST(TrashRule, ALinkedFilesFolderAndItsIdentityAreTrash) {
  TempDir dir;
  const std::string trash = dir.sub("data/Trash"), elsewhere = dir.sub("elsewhere");
  fs::create_directories(trash);
  fs::create_directories(elsewhere);
  fs::create_directory_symlink(elsewhere, trash + "/files");
  fs::create_directories(dir.sub("top/.Trash-1000/files"));
  const paths::TrashRule rule(trash, {dir.sub("top")}, 1000);

  // By its text this path lies outside the Trash, but the files link points there.
  EXPECT_TRUE(rule.contains(elsewhere + "/a.jpg"));  // where the linked "files" puts what is trashed
  EXPECT_FALSE(rule.contains(dir.sub("other/a.jpg")));

  struct stat st {};
  ASSERT_EQ(::stat(elsewhere.c_str(), &st), 0);
  EXPECT_TRUE(rule.is_trash({st.st_dev, st.st_ino}));
  ASSERT_EQ(::stat(dir.sub("top/.Trash-1000/files").c_str(), &st), 0);
  const platform::FileKey mount_trash{st.st_dev, st.st_ino};
  ASSERT_EQ(::stat(dir.path().c_str(), &st), 0);
  const platform::FileKey plain{st.st_dev, st.st_ino};
  EXPECT_FALSE(rule.is_trash(plain));
  const platform::FileKey way[] = {plain, mount_trash};
  // The one-key span holds only the plain folder, so nothing on it is trash.
  EXPECT_TRUE(rule.any_is_trash(way));
  EXPECT_FALSE(rule.any_is_trash(std::span(way, 1)));
}

TEST(TrashRule, TheSystemRuleFollowsAHomeTrashMadeOrRelinkedAfterItsFirstQuestion) {
  TempDir dir;
  // SavedEnv restores XDG_DATA_HOME afterwards, since the system rule reads the real environment.
  testing_support::SavedEnv saved("XDG_DATA_HOME");
  ::setenv("XDG_DATA_HOME", dir.sub("data").c_str(), 1);
  const std::string elsewhere = dir.sub("elsewhere");
  fs::create_directories(elsewhere);
  // This first answer must not stick: the call below sees the Trash and link made afterwards.
  EXPECT_FALSE(paths::TrashRule::system()->contains(elsewhere + "/a.jpg"));  // no Trash yet

  fs::create_directories(dir.sub("data/Trash"));
  fs::create_directory_symlink(elsewhere, dir.sub("data/Trash/files"));
  const std::shared_ptr<const paths::TrashRule> rule = paths::TrashRule::system();
  EXPECT_EQ(rule->home(), dir.sub("data/Trash"));
  EXPECT_TRUE(rule->contains(elsewhere + "/a.jpg"));
  struct stat st {};
  ASSERT_EQ(::stat(elsewhere.c_str(), &st), 0);
  EXPECT_TRUE(rule->is_trash({st.st_dev, st.st_ino}));
}

}  // namespace
