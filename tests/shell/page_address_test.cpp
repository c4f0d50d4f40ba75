/*
 * Tests for whether a display is present, where the page address goes, and how it is written to a
 * file only the user can read. Each test builds an environment from a map through lookup, so
 * has_display and page_address_dir see only the variables a case lists. write_page_address makes
 * the folder and its url file, but writes nothing when platform::private_folder_fault finds a
 * fault with the folder.
 */
#include "shell/page_address.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "support/temp_dir.h"

namespace shell {
namespace {

namespace fs = std::filesystem;
using Env = std::map<std::string, std::string>;

// The lambda captures the map by reference and returns pointers into its strings, so the map must
// outlive every call; each case's map lives in the cases array for the whole loop.
platform::EnvLookup lookup(const Env& env) {
  return [&env](const char* name) -> const char* {
    auto it = env.find(name);
    return it == env.end() ? nullptr : it->second.c_str();
  };
}

// All 07777 bits are kept, so a setuid, setgid or sticky bit would also fail the 0600 and 0700
// checks; a failed stat is reported, and the test goes on with the zeroed mode.
mode_t mode_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

TEST(ShellPageAddressTest, DisplayFromEitherVariable) {
  struct Case {
    Env env;
    bool want;
  };
  // Either variable with a value gives a display, and an empty value counts the same as an unset
  // one.
  const Case cases[] = {
      {{{"DISPLAY", ":0"}}, true},
      {{{"WAYLAND_DISPLAY", "wayland-0"}}, true},
      {{{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}}, false},
      {{}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(has_display(lookup(c.env)), c.want);
}

TEST(ShellPageAddressTest, FolderUnderRuntimeDirElseFallback) {
  const fs::path fallback = "/home/ann/.local/share/Brambleway/Seekwell";
  struct Case {
    Env env;
    std::optional<fs::path> fallback;
    std::optional<fs::path> want;
  };
  // The runtime folder is used only when it is absolute, with seekwell added to it; a relative or
  // missing one gives the fallback, and an empty one with no fallback gives no folder.
  const Case cases[] = {
      {{{"XDG_RUNTIME_DIR", "/run/user/1000"}}, fallback, fs::path("/run/user/1000/seekwell")},
      {{}, fallback, fallback},
      {{{"XDG_RUNTIME_DIR", "run/user/1000"}}, fallback, fallback},
      {{{"XDG_RUNTIME_DIR", ""}}, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(page_address_dir(lookup(c.env), c.fallback), c.want);
}

TEST(ShellPageAddressTest, WritesAFileOnlyTheUserCanRead) {
  TempDir temp;
  const fs::path dir = fs::path(temp.path()) / "run" / "seekwell";
  const std::string url = "http://127.0.0.1:62000/index.html?s=00ff";
  for (int round = 0; round < 2; ++round) {  // the second launch replaces the file
    // On the first round the folder does not exist yet, so write_page_address must create both
    // levels; the checks then need the folder at 0700 and the file at 0600, holding exactly the
    // address and one newline.
    std::optional<fs::path> file = write_page_address(dir, url);
    ASSERT_EQ(file, dir / "url");
    EXPECT_EQ(mode_of(*file), 0600u);
    EXPECT_EQ(mode_of(dir), 0700u);
    std::ifstream in(*file);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), url + "\n");
  }
}

// A folder that is a link, or not the user's own, would put the address where someone else can
// reach it: nothing is written, and the link's target stays untouched.
TEST(ShellPageAddressTest, RefusesAFolderThatIsNotTheUsersOwn) {
  TempDir temp;
  const fs::path target = fs::path(temp.path()) / "elsewhere";
  // The target is made 0700 so that, reached through the link, only the link itself is at fault.
  fs::create_directory(target);
  ::chmod(target.c_str(), 0700);
  const fs::path link = fs::path(temp.path()) / "link";
  fs::create_directory_symlink(target, link);
  const fs::path open_folder = fs::path(temp.path()) / "open";
  fs::create_directory(open_folder);
  ::chmod(open_folder.c_str(), 0755);
  const uid_t me = ::geteuid();
  struct Case {
    fs::path dir;
    uid_t owner;
    std::string fault;
  };
  // The third case passes an owner id one above the effective one, so a folder the user does own
  // is reported as another user's.
  const Case cases[] = {
      {link, me, link.string() + " is a symbolic link"},
      {open_folder, me, open_folder.string() + " is open to other users"},
      {target, me + 1, target.string() + " belongs to another user"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::private_folder_fault(c.dir, c.owner), c.fault);
    EXPECT_EQ(write_page_address(c.dir, "http://127.0.0.1:1/index.html?s=00", c.owner), std::nullopt) << c.dir;
  }
  // Nothing was written in any case: not through the link into its target, and not into the open
  // folder.
  EXPECT_TRUE(fs::is_empty(target));
  EXPECT_TRUE(fs::is_empty(open_folder));
  // Checked against the real owner, the target has no fault, which shows the link case failed on
  // the link alone.
  EXPECT_EQ(platform::private_folder_fault(target, me), std::nullopt);
}

}  // namespace
}  // namespace shell
