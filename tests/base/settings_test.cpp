/*
 * Tests the settings record of excludes, keeper priority and keeper tiebreak. parse and to_json
 * are checked for the fields they accept, their exact layout and round trips, and load_settings
 * for files it cannot use. Store keeps the values in memory and writes the whole record through a
 * save function after each change. A failed save returns a SaveError text while the values stay in
 * memory. The last test plants a link and a foreign owner to check that settings are neither read
 * from them nor written through them.
 */
#include "base/settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include "base/applog.h"
#include "support/saved_env.h"
#include "support/temp_dir.h"
#include "support/text_file.h"

namespace settings {

// Lets gtest print a Settings in failure messages as its JSON text.
void PrintTo(const Settings& value, std::ostream* os) { *os << to_json(value); }

namespace {

namespace fs = std::filesystem;
using testing_support::read_text;
using testing_support::write_text;

// Sets every field, in constructor order: excludes, keeper priority, tiebreak. The last test also
// uses it as the planted file's content.
const Settings kFull{{"/users/ann/build", "node_modules"}, {"/", "/data"}, "newest"};

TEST(SettingsTest, ParseAcceptsRecordsAndSkipsUnknownKeys) {
  struct Case {
    std::string text;
    Settings want;
  };
  // The cases cover white space around the object, keys in any order, unknown keys with any nested
  // value (even repeated keys inside them), escapes in keys, surrogate pairs, and empty or
  // repeated entries. An absent keeper_priority or keeper_tiebreak comes out empty.
  const Case cases[] = {
      {R"({"excludes":[]})", {}},
      {" \n{\"excludes\" : [ ] }\r\n\t ", {}},
      {R"({"keeper_tiebreak":"newest","keeper_priority":["/","/data"],)"
       R"("excludes":["/users/ann/build","node_modules"]})",
       kFull},
      {R"({"excludes":["a"],"future":{"excludes":null,"x":[1,{"a":1,"a":2}]},"n":null})",
       {{"a"}, {}, ""}},
      {R"({"exclu\u0064es":["caf\u00e9","\ud83d\ude00"]})", {{"café", "😀"}, {}, ""}},
      {R"({"excludes":["", ""],"keeper_priority":["x","x"],"keeper_tiebreak":""})",
       {{"", ""}, {"x", "x"}, ""}},
  };
  for (const Case& c : cases) EXPECT_EQ(parse(c.text), c.want) << c.text;
}

TEST(SettingsTest, ParseRejectsWholeFile) {
  // Each text rejects the whole file with nullopt, never a partial record. The causes are a
  // missing excludes, a repeated top-level key (known or unknown), a wrong type or null, trailing
  // text or a trailing comma, a comment, a lone surrogate, bytes that are not UTF-8, and a text
  // cut short.
  const std::string cases[] = {
      "",
      "\xEF\xBB\xBF{\"excludes\":[]}",  // a byte-order mark is not white space
      "[]",
      R"("excludes")",
      R"({"keeper_tiebreak":"newest"})",   // no excludes
      R"({"excludes":[],"excludes":[]})",  // key given twice
      R"({"excludes":[],"x":1,"x":2})",    // unknown key given twice
      R"({"excludes":null})",
      R"({"excludes":3})",
      R"({"excludes":"a"})",
      R"({"excludes":["a",1]})",
      R"({"excludes":[["a"]]})",
      R"({"excludes":[{}]})",
      R"({"excludes":[],"keeper_priority":null})",
      R"({"excludes":[],"keeper_priority":"a"})",
      R"({"excludes":[],"keeper_tiebreak":5})",
      R"({"excludes":[],"keeper_tiebreak":["newest"]})",
      R"({"excludes":[]} x)",  // something after the value
      R"({"excludes":[]}{})",
      R"({"excludes":[],})",
      R"({"excludes":[] /* note */})",
      R"({"excludes":["\ud800"]})",  // lone surrogate
      "{\"excludes\":[\"\xff\"]}",   // not UTF-8
      "{\"excludes\":[\"a\"]",       // cut short
  };
  for (const std::string& text : cases) EXPECT_EQ(parse(text), std::nullopt) << text;
}

TEST(SettingsTest, ToJsonWritesExactLayout) {
  // The layout is a two-space indent with one entry per line. An empty list is written as [] on
  // one line, and there is no final newline.
  EXPECT_EQ(to_json(Settings{{"/users/ann/build"}, {}, ""}),
            "{\n"
            "  \"excludes\": [\n"
            "    \"/users/ann/build\"\n"
            "  ],\n"
            "  \"keeper_priority\": [],\n"
            "  \"keeper_tiebreak\": \"\"\n"
            "}");
  EXPECT_EQ(to_json(Settings{{}, {"/", "caf\xc3\xa9"}, "q\"b\\s/\n\t\x01\x1f\x7f"}),
            "{\n"
            "  \"excludes\": [],\n"
            "  \"keeper_priority\": [\n"
            "    \"/\",\n"
            "    \"caf\xc3\xa9\"\n"
            "  ],\n"
            "  \"keeper_tiebreak\": \"q\\\"b\\\\s/\\n\\t\\u0001\\u001f\x7f\"\n"
            "}");
}

TEST(SettingsTest, ToJsonReadsBackToSameRecord) {
  std::string controls;
  // Every byte from 0x00 to 0x1f, so that each control escape is read back once.
  for (char c = 0; c < 0x20; ++c) controls += c;
  const Settings cases[] = {
      {},
      kFull,
      {{controls, "\"\\", "caf\xc3\xa9 \xf0\x9f\x98\x80"}, {"", ""}, controls},
  };
  for (const Settings& s : cases) EXPECT_EQ(parse(to_json(s)), s) << to_json(s);
}

TEST(SettingsTest, ToJsonReplacesBytesThatAreNotUtf8) {
  // The lone 0xff is written as U+FFFD (EF BF BD), so the record read back differs from the one
  // written.
  EXPECT_EQ(parse(to_json(Settings{{"a\xff"}, {}, ""})), (Settings{{"a\xef\xbf\xbd"}, {}, ""}));
}

TEST(SettingsTest, UnreadableFileGivesEmptyRecord) {
  TempDir tmp;
  const fs::path dir = tmp.path();
  // A plain open of a fifo waits for a writer, so load_settings must give the empty record without
  // blocking.
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);  // must not block the load
  fs::create_directory(dir / "folder");
  for (const char* name : {"missing", "fifo", "folder"}) {
    EXPECT_EQ(load_settings(dir / name), Settings{}) << name;
  }
  EXPECT_EQ(load_settings(std::nullopt), Settings{});
}

TEST(SettingsTest, NoFileStartsEmptyAndFirstChangeCreatesFolderAndFile) {
  TempDir tmp;
  const fs::path file = fs::path(tmp.path()) / "Brambleway" / "Seekwell" / "settings.json";
  Store store(file);
  // Constructing the store creates nothing on disk. Only the first change creates the missing
  // folders and the file, with mode 0600.
  EXPECT_EQ(store.snapshot(), Settings{});
  EXPECT_FALSE(fs::exists(file.parent_path()));

  store.set_excludes({"/users/ann/build"});
  EXPECT_EQ(read_text(file), to_json(Settings{{"/users/ann/build"}, {}, ""}));
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  store.set_keeper_rules({"/data"}, "oldest");
  // set_keeper_rules leaves the excludes as they were, and the file, load_settings and a new Store
  // all agree with memory.
  EXPECT_EQ(store.excludes(), std::vector<std::string>{"/users/ann/build"});
  EXPECT_EQ(load_settings(file), store.snapshot());
  EXPECT_EQ(Store(file).snapshot(), (Settings{{"/users/ann/build"}, {"/data"}, "oldest"}));
}

TEST(SettingsTest, ExtraKeyIsLoadedAndLostAtNextSave) {
  TempDir tmp;
  const fs::path file = fs::path(tmp.path()) / "settings.json";
  write_text(file, R"({"excludes":["x"],"future_setting":{"on":true}})");
  Store store(file);
  EXPECT_EQ(store.excludes(), std::vector<std::string>{"x"});
  // save writes only the known fields, so future_setting is dropped from the file.
  store.save();
  EXPECT_EQ(read_text(file), to_json(Settings{{"x"}, {}, ""}));
}

TEST(SettingsTest, RejectedFileIsOverwrittenByNextSave) {
  TempDir tmp;
  const fs::path file = fs::path(tmp.path()) / "settings.json";
  write_text(file, R"({"keeper_tiebreak":"newest"})");
  Store store(file);
  // A file without excludes is rejected whole, giving the empty record; the next change overwrites
  // it with a valid one.
  EXPECT_EQ(store.snapshot(), Settings{});
  store.set_keeper_rules({"/"}, "shortest");
  EXPECT_EQ(load_settings(file), (Settings{{}, {"/"}, "shortest"}));
}

TEST(SettingsTest, FailedSaveKeepsValuesInMemory) {
  TempDir tmp;
  const fs::path blocker = fs::path(tmp.path()) / "blocker";
  write_text(blocker, "not a folder");
  Store store(blocker / "settings.json");
  // A path below a regular file fails with the "Not a directory" text. The value is kept in memory
  // and the blocking file is left as it was.
  EXPECT_EQ(store.set_excludes({"a"}), SaveError("Not a directory"));
  EXPECT_EQ(store.excludes(), std::vector<std::string>{"a"});
  EXPECT_EQ(read_text(blocker), "not a folder");
}

TEST(SettingsTest, AFailedSaveAnswersWhyAndTheNextOneWritesTheWholeRecord) {
  TempDir tmp;
  const fs::path file = fs::path(tmp.path()) / "settings.json";
  bool full = true;
  // This save function reports a full disk while full is true, and writes through
  // write_settings_file once full is cleared.
  Store store(file, [&full](const fs::path& path, std::string_view contents) -> SaveError {
    if (full) return "No space left on device";
    return write_settings_file(path, contents);
  });
  EXPECT_EQ(store.set_excludes({"a"}), SaveError("No space left on device"));
  EXPECT_EQ(store.set_keeper_rules({"/"}, "newest"), SaveError("No space left on device"));
  EXPECT_EQ(store.snapshot(), (Settings{{"a"}, {"/"}, "newest"}));
  EXPECT_FALSE(fs::exists(file));
  full = false;
  // One successful change writes the whole record, including the keeper rules whose own save had
  // failed.
  EXPECT_EQ(store.set_excludes({"a", "b"}), std::nullopt);
  EXPECT_EQ(load_settings(file), (Settings{{"a", "b"}, {"/"}, "newest"}));
  EXPECT_EQ(save_failure_message("No space left on device"),
            "The settings could not be saved (No space left on device). The change holds until Seekwell quits.");
}

TEST(SettingsTest, StoreWithoutPathKeepsValuesInMemory) {
  Store store(std::nullopt);
  store.set_keeper_rules({"/"}, "newest");
  EXPECT_EQ(store.snapshot(), (Settings{{}, {"/"}, "newest"}));
}

// Settings planted by someone else are never taken: a link in place of the data folder (all its
// files are refused, nothing is written through it, the diagnostic log included, and a change
// answers why it was not saved), and a settings file of another user (simulated by asking for
// another user).
TEST(SettingsTest, PlantedSettingsAreNeitherReadNorWritten) {
  TempDir tmp;
  testing_support::SavedEnv saved("XDG_DATA_HOME");
  ::setenv("XDG_DATA_HOME", tmp.path().c_str(), 1);
  const fs::path planted = fs::path(tmp.path()) / "planted";
  fs::create_directories(planted);
  const std::string planted_text = to_json(kFull);
  write_text(planted / "settings.json", planted_text);
  fs::create_directories(fs::path(tmp.path()) / "Brambleway");
  fs::create_directory_symlink(planted, fs::path(tmp.path()) / "Brambleway" / "Seekwell");

  // file() gives nullopt because the data folder is a link. open_store still gives a store with
  // empty values, and its changes fail with the link as the reason.
  EXPECT_EQ(file(), std::nullopt);
  const std::unique_ptr<Store> store = open_store();
  EXPECT_EQ(store->snapshot(), Settings{});
  const fs::path folder = fs::path(tmp.path()) / "Brambleway" / "Seekwell";
  EXPECT_EQ(store->set_excludes({"/users/ann/build"}), folder.string() + " is a symbolic link");
  applog::applog("startup");
  // The planted folder still holds only its settings.json: neither the settings change nor the log
  // line wrote anything into it.
  EXPECT_EQ(std::distance(fs::directory_iterator(planted), fs::directory_iterator()), 1);
  EXPECT_EQ(read_text(planted / "settings.json"), planted_text);

  // The same file loads in full when it belongs to the asking user and gives the empty record when
  // another user is asked for.
  EXPECT_EQ(load_settings(planted / "settings.json"), kFull);  // a file of our own would load
  EXPECT_EQ(load_settings(planted / "settings.json", ::geteuid() + 1), Settings{});
}

}  // namespace
}  // namespace settings
