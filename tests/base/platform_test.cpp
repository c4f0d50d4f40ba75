#include "base/platform.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>

#include "support/temp_dir.h"
#include "support/text_file.h"

namespace platform {
namespace {

namespace fs = std::filesystem;
using testing_support::read_text;
using testing_support::write_text;

mode_t mode_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

size_t entries_in(const fs::path& dir) {
  return static_cast<size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

TEST(PlatformTest, AppDataDirFollowsEnvironment) {
  using Env = std::map<std::string, std::string>;
  struct Case {
    Env env;
    std::optional<fs::path> want;
  };
  const Case cases[] = {
      {{{"XDG_DATA_HOME", "/data"}, {"HOME", "/home/ann"}}, fs::path("/data")},
      {{{"XDG_DATA_HOME", "/data"}}, fs::path("/data")},
      {{{"HOME", "/home/ann"}}, fs::path("/home/ann/.local/share")},
      {{{"XDG_DATA_HOME", ""}, {"HOME", "/home/ann"}}, fs::path("/home/ann/.local/share")},
      {{{"XDG_DATA_HOME", "data"}, {"HOME", "/home/ann"}}, fs::path("/home/ann/.local/share")},
      {{{"HOME", ""}}, std::nullopt},
      {{{"HOME", "home/ann"}}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const Case& c : cases) {
    auto lookup = [&](const char* name) -> const char* {
      auto it = c.env.find(name);
      return it == c.env.end() ? nullptr : it->second.c_str();
    };
    EXPECT_EQ(app_data_dir(lookup), c.want) << testing::PrintToString(c.env);
  }
}

TEST(PlatformTest, MakePrivateDirsCreatesMissingParents) {
  TempDir tmp;
  const fs::path deep = fs::path(tmp.path()) / "a" / "b" / "c";
  ASSERT_TRUE(make_private_dirs(deep));
  for (const fs::path& p : {deep, deep.parent_path(), deep.parent_path().parent_path()}) {
    EXPECT_TRUE(fs::is_directory(p));
    EXPECT_EQ(mode_of(p) & 0077, 0u) << p;
  }
  EXPECT_TRUE(make_private_dirs(deep));  // already there
}

TEST(PlatformTest, MakePrivateDirsFailsWhereAFileIsInTheWay) {
  TempDir tmp;
  const fs::path file = fs::path(tmp.path()) / "file";
  write_text(file, "x");
  EXPECT_FALSE(make_private_dirs(file));
  EXPECT_FALSE(make_private_dirs(file / "sub"));
  EXPECT_EQ(read_text(file), "x");
}

// What an earlier version or a library writing with the file-creation mask's modes left open to
// others is closed, folders and files alike; a linked file elsewhere keeps its mode.
TEST(PlatformTest, CloseToOthersMendsAWholeTree) {
  const TempDir temp;
  const fs::path root = temp.sub("root");
  fs::create_directories(root / "a" / "b");
  write_text(root / "a" / "b" / "record", "x");
  write_text(root / "top", "x");
  write_text(temp.sub("outside"), "x");
  fs::create_symlink(temp.sub("outside"), root / "a" / "link");
  const fs::path elsewhere = temp.sub("elsewhere");
  fs::create_directories(elsewhere);
  write_text(elsewhere / "record", "x");
  fs::create_directory_symlink(elsewhere, root / "a" / "folder_link");
  for (const char* dir : {"", "a", "a/b"}) fs::permissions(root / dir, fs::perms(0755));
  fs::permissions(root / "a" / "b" / "record", fs::perms(0644));
  fs::permissions(root / "top", fs::perms(0666));
  fs::permissions(temp.sub("outside"), fs::perms(0644));
  fs::permissions(elsewhere, fs::perms(0755));
  fs::permissions(elsewhere / "record", fs::perms(0644));

  close_to_others(root);
  for (const char* dir : {"", "a", "a/b"}) EXPECT_EQ(mode_of(root / dir), 0700u) << dir;
  EXPECT_EQ(mode_of(root / "a" / "b" / "record"), 0600u);
  EXPECT_EQ(mode_of(root / "top"), 0600u);
  EXPECT_EQ(mode_of(temp.sub("outside")), 0644u);
  EXPECT_EQ(mode_of(elsewhere), 0755u);
  EXPECT_EQ(mode_of(elsewhere / "record"), 0644u);

  fs::create_directory_symlink(elsewhere, temp.sub("root_link"));
  close_to_others(temp.sub("root_link"));  // a root that is a link is not followed either
  EXPECT_EQ(mode_of(elsewhere), 0755u);

  write_text(temp.sub("single"), "x");
  fs::permissions(temp.sub("single"), fs::perms(0640));
  close_to_others(temp.sub("single"));
  EXPECT_EQ(mode_of(temp.sub("single")), 0600u);
  close_to_others(temp.sub("missing"));  // nothing to do
}

// A name in the tree that becomes a symbolic link while the tree is walked is not followed
// either: the file it points to, outside the tree, keeps its mode. A second thread swaps one name
// between a file left open to others and a link to the outside file. A change made by path after
// a look at the name, which the link can take over in between, fails this in most runs; a change
// through the descriptor of what was looked at never does.
TEST(PlatformTest, CloseToOthersNeverFollowsALinkSwappedInDuringTheWalk) {
  const TempDir temp;
  const fs::path root = temp.sub("root");
  const fs::path aside = temp.sub("aside");
  fs::create_directories(root);
  fs::create_directories(aside);
  const fs::path outside = temp.sub("outside");
  write_text(outside, "x");
  fs::permissions(outside, fs::perms(0644));
  const fs::path name = root / "name";
  const fs::path swapped = aside / "name";
  write_text(name, "x");
  fs::create_symlink(outside, swapped);

  std::atomic<bool> walking{true};
  std::thread swapper([&] {
    while (walking) {
      ASSERT_EQ(::renameat2(AT_FDCWD, name.c_str(), AT_FDCWD, swapped.c_str(), RENAME_EXCHANGE), 0);
      // The file, when it is the one aside, is open again for the next walk; the link is left.
      ::fchmodat(AT_FDCWD, swapped.c_str(), 0644, AT_SYMLINK_NOFOLLOW);
    }
  });
  for (int walk = 0; walk < 20000 && mode_of(outside) == 0644; ++walk) close_to_others(root);
  walking = false;
  swapper.join();
  EXPECT_EQ(mode_of(outside), 0644u);
}

TEST(PlatformTest, ReplaceFileWritesPrivateFileAndLeavesNoTemporary) {
  for (const Lifetime lifetime : {Lifetime::kPastACrash, Lifetime::kThisRun}) {
    TempDir tmp;
    const fs::path file = fs::path(tmp.path()) / "settings.json";
    ASSERT_TRUE(replace_file(file, "a much longer first content", lifetime));
    ASSERT_TRUE(replace_file(file, "short", lifetime));
    EXPECT_EQ(read_text(file), "short");
    EXPECT_EQ(mode_of(file), 0600u);
    EXPECT_EQ(entries_in(tmp.path()), 1u);
  }
}

TEST(PlatformTest, ReplaceFileOntoFolderFailsAndCleansUp) {
  TempDir tmp;
  const fs::path target = fs::path(tmp.path()) / "target";
  fs::create_directory(target);
  EXPECT_FALSE(replace_file(target, "x"));
  EXPECT_TRUE(fs::is_directory(target));
  EXPECT_EQ(entries_in(tmp.path()), 1u);
}

// A write cut short (here by the file-size limit, as a full disk would) keeps the old content.
TEST(PlatformTest, ReplaceFileCutShortKeepsOldContent) {
  TempDir tmp;
  const fs::path file = fs::path(tmp.path()) / "settings.json";
  write_text(file, "old");
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit small = saved;
  small.rlim_cur = 16;
  auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const bool ok = replace_file(file, std::string(4096, 'n'));
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::signal(SIGXFSZ, old_handler);
  EXPECT_FALSE(ok);
  EXPECT_EQ(read_text(file), "old");
  EXPECT_EQ(entries_in(tmp.path()), 1u);
}

// A killed process leaves its temporary file; the next start removes those of its own names that
// were last changed before it started, and nothing else.
TEST(PlatformTest, StaleReplacementsOfAFileAreRemovedAndNothingElse) {
  TempDir tmp;
  const fs::path dir = tmp.path();
  const fs::path file = dir / "settings.json";
  write_text(file, "kept");
  const timespec start{1'700'000'000, 0};
  const struct {
    std::string name;
    bool old;
    bool removed;
  } cases[] = {
      {"settings.json.partial-aB3xY9", true, true},    // left by a killed save
      {"settings.json.partial-aB3xY8", false, false},  // written since the start: a save in flight
      {"settings.json.partial-aB3xY", true, false},    // not six characters
      {"settings.json.partial-aB3-Y9", true, false},   // not mkostemp's alphabet
      {"settings.json.partial-aB3xY9x", true, false},
      {"settings.json.backup", true, false},           // a copy the user made: six letters, no mark
      {"settings.json.aB3xY9", true, false},
      {"other.json.partial-aB3xY9", true, false},      // another file's
      {"notes.txt", true, false},
  };
  for (const auto& c : cases) {
    write_text(dir / c.name, "x");
    const timespec when[2] = {{0, UTIME_OMIT}, c.old ? timespec{start.tv_sec - 60, 0} : timespec{start.tv_sec + 60, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (dir / c.name).c_str(), when, 0), 0);
  }
  fs::create_directory(dir / "settings.json.partial-Folder");  // not a regular file

  remove_stale_replacements(file, start);
  for (const auto& c : cases) EXPECT_EQ(fs::exists(dir / c.name), !c.removed) << c.name;
  EXPECT_TRUE(fs::is_directory(dir / "settings.json.partial-Folder"));
  EXPECT_EQ(read_text(file), "kept");
  remove_stale_replacements(dir / "missing" / "file", start);  // no folder: nothing to do
}

// The application folder is used only when it and the vendor folder above it are this user's own
// folders (or not made yet): a link, something else, or another user's folder is refused with a
// reason, and nothing is created. Another owner is simulated by asking for another user.
TEST(PlatformTest, AppFolderIsOnlyTheUsersOwnFolder) {
  const uid_t me = ::geteuid();
  struct Case {
    const char* label;
    std::function<void(const fs::path& vendor)> plant;
    uid_t user;
    std::string fault;  // after the data folder's path; empty: the folder is used
  };
  const fs::path outside = "/";
  const Case cases[] = {
      {"nothing made yet", [](const fs::path&) {}, me, ""},
      {"our own folders", [](const fs::path& v) { fs::create_directories(v / "Seekwell"); }, me, ""},
      {"a link in place of the folder",
       [&](const fs::path& v) {
         fs::create_directories(v);
         fs::create_directory_symlink(outside, v / "Seekwell");
       },
       me, "/Brambleway/Seekwell is a symbolic link"},
      {"a link in place of the vendor folder", [&](const fs::path& v) { fs::create_directory_symlink(outside, v); }, me,
       "/Brambleway is a symbolic link"},
      {"a file in place of the folder",
       [](const fs::path& v) {
         fs::create_directories(v);
         write_text(v / "Seekwell", "x");
       },
       me, "/Brambleway/Seekwell is not a folder"},
      {"another user's folders", [](const fs::path& v) { fs::create_directories(v / "Seekwell"); }, me + 1,
       "/Brambleway belongs to another user"},
  };
  for (const Case& c : cases) {
    TempDir temp;
    c.plant(fs::path(temp.path()) / "Brambleway");
    const auto env = [&](const char* name) -> const char* {
      return std::string_view(name) == "XDG_DATA_HOME" ? temp.path().c_str() : nullptr;
    };
    std::string fault;
    const std::optional<fs::path> folder = app_folder(env, c.user, &fault);
    if (c.fault.empty()) {
      EXPECT_EQ(folder, fs::path(temp.path()) / "Brambleway" / "Seekwell") << c.label;
      EXPECT_EQ(fault, "") << c.label;
    } else {
      EXPECT_EQ(folder, std::nullopt) << c.label;
      EXPECT_EQ(fault, temp.path() + c.fault) << c.label;
    }
  }
}

// A folder of ours that others may enter is closed to them, then used.
TEST(PlatformTest, AppFolderLeftOpenIsClosedAndUsed) {
  TempDir temp;
  const fs::path folder = fs::path(temp.path()) / "Brambleway" / "Seekwell";
  fs::create_directories(folder);
  ::chmod(folder.parent_path().c_str(), 0777);
  ::chmod(folder.c_str(), 0777);
  const auto env = [&](const char* name) -> const char* {
    return std::string_view(name) == "XDG_DATA_HOME" ? temp.path().c_str() : nullptr;
  };
  EXPECT_EQ(app_folder(env, ::geteuid()), folder);
  EXPECT_EQ(mode_of(folder.parent_path()), 0700u);
  EXPECT_EQ(mode_of(folder), 0700u);
}

// One of the program's own files is read only when it is a regular file of this user, never
// through a link.
TEST(PlatformTest, ReadOwnFileRefusesLinksAndOtherUsersFiles) {
  TempDir temp;
  const fs::path file = fs::path(temp.path()) / "settings.json";
  write_text(file, "{}");
  const fs::path link = fs::path(temp.path()) / "link.json";
  fs::create_symlink(file, link);
  EXPECT_EQ(read_own_file(file), "{}");
  EXPECT_EQ(read_own_file(link), std::nullopt);
  EXPECT_EQ(read_own_file(file, ::geteuid() + 1), std::nullopt);
  EXPECT_EQ(read_own_file(fs::path(temp.path()) / "missing"), std::nullopt);
}

}  // namespace
}  // namespace platform
