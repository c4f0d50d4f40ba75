/*
 * Tests the autostart login item: where its folder lies for a given environment, that there is no
 * service without a folder or a program, and that switching it on writes a desktop entry whose
 * state is read back from the file. env_of turns a map into the environment lookup that the code
 * under test takes, so each case sets only the variables it names. The last test checks
 * follow_program, which rewrites only an enabled entry that starts another program.
 */
#include "features/login_item/autostart.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "features/login_item/desktop_entry.h"
#include "support/temp_dir.h"

namespace {

platform::EnvLookup env_of(std::map<std::string, std::string> vars) {
  // The map is moved into the lambda, so the returned c_str pointers stay valid as long as the
  // lookup lives; a name that is missing gives nullptr, as getenv does.
  return [vars = std::move(vars)](const char* name) -> const char* {
    const auto it = vars.find(name);
    return it == vars.end() ? nullptr : it->second.c_str();
  };
}

struct DirCase {
  std::map<std::string, std::string> vars;
  std::optional<std::string> dir;
};

TEST(Autostart, FolderFollowsTheConfigHome) {
  // A relative XDG_CONFIG_HOME is passed over in favour of HOME/.config, and an empty or missing
  // HOME yields no folder at all.
  const DirCase cases[] = {
      {{{"XDG_CONFIG_HOME", "/cfg"}, {"HOME", "/home/u"}}, "/cfg/autostart"},
      {{{"XDG_CONFIG_HOME", "relative"}, {"HOME", "/home/u"}}, "/home/u/.config/autostart"},
      {{{"HOME", "/home/u"}}, "/home/u/.config/autostart"},
      {{{"HOME", ""}}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const DirCase& c : cases) {
    const auto dir = login_item::autostart_dir(env_of(c.vars));
    EXPECT_EQ(dir ? std::optional(dir->string()) : std::nullopt, c.dir);
  }
}

TEST(Autostart, NoServiceWithoutFolderOrProgram) {
  EXPECT_EQ(login_item::autostart_service(env_of({}), "/bin/sw"), nullptr);
  EXPECT_EQ(login_item::autostart_service(env_of({{"HOME", "/home/u"}}), std::nullopt), nullptr);
  // When the lookup yields no service, is_enabled reads false and set returns without doing
  // anything.
  EXPECT_FALSE(login_item::is_enabled([] { return nullptr; }));
  login_item::set(true, [] { return nullptr; });  // nothing to do, nothing to fail
}

TEST(Autostart, SwitchingReadsBackFromTheEntry) {
  const TempDir home;
  // The program path holds a space and a dollar sign, so the test checks how the Exec line quotes
  // them.
  const std::string program = home.sub("my apps/see$kwell");
  const login_item::ServiceLookup lookup = [&] {
    return login_item::autostart_service(env_of({{"HOME", home.path()}}), program);
  };
  const std::string entry = home.sub(".config/autostart/com.brambleway.seekwell.desktop");
  EXPECT_FALSE(login_item::is_enabled(lookup));

  login_item::set(true, lookup);
  EXPECT_TRUE(login_item::is_enabled(lookup));
  std::ifstream written(entry);
  const std::string text((std::istreambuf_iterator<char>(written)), std::istreambuf_iterator<char>());
  // The dollar sign gets a backslash, and the string-value escaping then doubles that backslash,
  // so the file holds two backslashes before the dollar.
  EXPECT_NE(text.find("Exec=\"" + home.path() + "/my apps/see\\\\$kwell\" --hidden\n"), std::string::npos)
      << text;

  // Another program's entry under our name, or one switched off by the desktop, is not ours.
  EXPECT_FALSE(login_item::autostart_service(env_of({{"HOME", home.path()}}), "/elsewhere/sw")->is_enabled());
  // Appending Hidden=true marks the entry as switched off by the desktop; is_enabled then reads
  // false even though the file still exists.
  std::ofstream(entry, std::ios::app) << "Hidden=true\n";
  EXPECT_FALSE(login_item::is_enabled(lookup));

  // Switching on again rewrites the entry, and is_enabled reads true afterwards, so the Hidden
  // line no longer counts.
  login_item::set(true, lookup);
  EXPECT_TRUE(login_item::is_enabled(lookup));
  login_item::set(false, lookup);
  EXPECT_FALSE(login_item::is_enabled(lookup));
  // Switching off deletes the file rather than marking it Hidden; a second switch-off with no file
  // present is accepted.
  EXPECT_FALSE(std::filesystem::exists(entry));
  login_item::set(false, lookup);  // already off
  EXPECT_FALSE(login_item::is_enabled(lookup));
}

std::string file_text(const std::string& file) {
  std::ifstream in(file);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(Autostart, FollowingTheProgramRewritesOnlyAnEntryThatStartsAnother) {
  const TempDir home;
  const std::string entry = home.sub(".config/autostart/com.brambleway.seekwell.desktop");
  const auto service_for = [&](const std::string& program) {
    return login_item::autostart_service(env_of({{"HOME", home.path()}}), program);
  };
  const std::string built = login_item::autostart_entry("/src/build/seekwell");
  const std::string installed = login_item::autostart_entry("/usr/bin/seekwell");
  const struct {
    const char* name;
    std::optional<std::string> before;
    std::optional<std::string> after;
  } cases[] = {
      {"a build folder's entry", built, installed},
      {"our own entry", installed, installed},
      {"an entry switched off", built + "Hidden=true\n", built + "Hidden=true\n"},
      {"an entry that starts nothing", "[Desktop Entry]\nType=Application\n", "[Desktop Entry]\nType=Application\n"},
      {"no entry", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    std::filesystem::remove_all(home.sub(".config"));
    if (c.before) {
      // A service for an unrelated program is switched on only so that its set creates the
      // autostart folder; the entry is then overwritten with the case's text.
      login_item::autostart_service(env_of({{"HOME", home.path()}}), "/x")->set(true);  // makes the folder
      std::ofstream(entry, std::ios::trunc) << *c.before;
    }
    // follow_program runs for the installed path. Only the build folder's entry is rewritten; our
    // own entry, a Hidden one, one without Exec and a missing one stay as they were.
    service_for("/usr/bin/seekwell")->follow_program();
    EXPECT_EQ(std::filesystem::exists(entry), c.after.has_value()) << c.name;
    // The file is read only when an entry should exist; otherwise both sides are the empty string.
    EXPECT_EQ(c.after ? file_text(entry) : "", c.after.value_or("")) << c.name;
  }
}

}  // namespace
