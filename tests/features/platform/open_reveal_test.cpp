/*
 * Checks open_path and reveal_path against fakes that record each path they receive and answer
 * with a settable error string. Each test builds real files in the fixture's temporary folder with
 * make_file. It then compares the returned reply::Answer with the expected null or failure text,
 * and the recorded paths with the expected ones. Refused and missing paths must leave both
 * recorders empty, which is how the tests show that nothing was started. reveal_path gets both
 * fakes: the file manager is asked first, and the handler is expected to be used only when
 * show_item returns an error.
 */
#include "features/platform/open_reveal.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "base/spelled_path.h"
#include "base/text/utf8.h"
#include "support/temp_dir.h"

namespace platform {
namespace {

// Records every path it is handed; answers with `error` (none: started).
class FakeHandler final : public DefaultHandler {
 public:
  // Returned as is by open; when set, open_path turns it into a "could not open: " failure
  // carrying this text.
  std::optional<std::string> error;
  // Every path in call order, with duplicates kept, so tests can compare the whole sequence at
  // once.
  std::vector<std::string> opened;
  std::optional<std::string> open(const std::string& path) override {
    opened.push_back(path);
    return error;
  }
};

// Counterpart of FakeHandler for reveal_path: show_item records the path and answers with error,
// where nullopt means the item was shown.
class FakeFileManager final : public FileManager {
 public:
  std::optional<std::string> error;
  std::vector<std::string> shown;
  std::optional<std::string> show_item(const std::string& path) override {
    shown.push_back(path);
    return error;
  }
};

class OpenRevealTest : public ::testing::Test {
 protected:
  // Writes a one-byte file under the temporary folder and returns its absolute path, so open_path
  // takes it past its absolute-path check.
  std::string make_file(const std::string& name) {
    const std::string path = dir_.sub(name);
    std::ofstream(path) << "x";
    return path;
  }

  TempDir dir_;
  FakeHandler handler_;
  FakeFileManager manager_;
};

TEST_F(OpenRevealTest, OnlyAbsolutePathsAreHandedOn) {
  // Built with an explicit length of 8 so the embedded NUL and the "b" after it are kept; a plain
  // literal would end at the NUL.
  const std::string nul("/tmp/a\0b", 8);
  // None of these starts with "/": option-like strings, a relative path, a tilde, the empty
  // string, and a leading space, which is not trimmed away.
  for (const std::string& path : {std::string("-rf"), std::string("--help"), std::string("docs/a.txt"),
                                  std::string("~/a"), std::string(""), std::string(" /tmp")}) {
    EXPECT_EQ(open_path(path, handler_), reply::Answer::failure("could not open: \"" + path + "\" is not an absolute path"));
    EXPECT_EQ(reveal_path(path, manager_, handler_),
              reply::Answer::failure("could not show in the file manager: \"" + path + "\" is not an absolute path"));
  }
  // The leading U+2026 ellipsis marks a shortened path, and it gets its own message, not the plain
  // absolute-path one.
  const std::string cut = "\u2026/d2/x.txt";
  EXPECT_EQ(open_path(cut, handler_), reply::Answer::failure("could not open: \"" + cut +
                                                             "\" is cut short: it lies too deep to be named whole, so "
                                                             "nothing can act on it"));
  EXPECT_EQ(open_path(nul, handler_), reply::Answer::failure("could not open: the path holds a NUL byte"));
  EXPECT_EQ(reveal_path(nul, manager_, handler_),
            reply::Answer::failure("could not show in the file manager: the path holds a NUL byte"));
  // Every refusal above happens before anything is handed on, so neither recorder may hold an
  // entry.
  EXPECT_TRUE(handler_.opened.empty());
  EXPECT_TRUE(manager_.shown.empty());
}

TEST_F(OpenRevealTest, ThePathReachesTheHandlerWholeAndUnchanged) {
  // Names that begin with a dash, hold shell metacharacters, a newline or an invalid UTF-8 byte;
  // each must arrive byte for byte, with no quoting added.
  const std::vector<std::string> paths = {make_file("-n x.txt"), make_file("a'b\"c $(id);`x` &|*.txt"),
                                          make_file("line\nbreak"), make_file("caf\xc3\xa9 \xff.txt")};
  for (const std::string& path : paths) EXPECT_EQ(open_path(path, handler_), reply::Answer::null()) << path;
  EXPECT_EQ(handler_.opened, paths);
}

// A name that is not UTF-8 arrives as its spelling (U+FFFD for the ill-formed bytes): the file
// it stands for is handed on by its bytes, and a spelling that two files share starts nothing.
TEST_F(OpenRevealTest, ASpellingReachesItsFileOrIsRefused) {
  // 0xE9 alone is ill-formed UTF-8, so from_utf8_lossy turns it into U+FFFD, and open_path must
  // map that spelling back to these bytes.
  const std::string cafe = make_file("caf\xe9.txt");
  // 0xFF and 0xFE both become U+FFFD, so the two dup names share one spelling.
  make_file("dup\xff");
  make_file("dup\xfe");
  EXPECT_EQ(open_path(text::from_utf8_lossy(cafe), handler_), reply::Answer::null());
  EXPECT_EQ(reveal_path(text::from_utf8_lossy(cafe), manager_, handler_), reply::Answer::null());
  const std::string shared = text::from_utf8_lossy(dir_.sub("dup\xff"));
  EXPECT_EQ(open_path(shared, handler_), reply::Answer::failure("could not open: " + std::string(kSharedSpellingText)));
  // Only the cafe file reached each fake; the shared spelling reached neither.
  EXPECT_EQ(handler_.opened, std::vector<std::string>{cafe});
  EXPECT_EQ(manager_.shown, std::vector<std::string>{cafe});
}

TEST_F(OpenRevealTest, AMissingPathAnswersNullAndStartsNothing) {
  // A missing leaf, a missing parent, and a path below a regular file: none exists, and each
  // answers null rather than failing.
  for (const std::string& path : {dir_.sub("missing"), dir_.sub("missing/deeper"), make_file("file") + "/below"}) {
    EXPECT_EQ(open_path(path, handler_), reply::Answer::null()) << path;
    EXPECT_EQ(reveal_path(path, manager_, handler_), reply::Answer::null()) << path;
  }
  EXPECT_TRUE(handler_.opened.empty());
  EXPECT_TRUE(manager_.shown.empty());
}

TEST_F(OpenRevealTest, AHandlerThatCannotStartGivesItsReason) {
  handler_.error = "No application is registered as handling this file";
  EXPECT_EQ(open_path(make_file("a.xyz"), handler_),
            reply::Answer::failure("could not open: No application is registered as handling this file"));
}

TEST_F(OpenRevealTest, RevealAsksTheFileManagerFirst) {
  const std::string file = make_file("shown.txt");
  EXPECT_EQ(reveal_path(file, manager_, handler_), reply::Answer::null());
  EXPECT_EQ(manager_.shown, std::vector<std::string>{file});
  EXPECT_TRUE(handler_.opened.empty());
}

TEST_F(OpenRevealTest, WithoutAFileManagerRevealOpensTheFolder) {
  // Any error from show_item sends reveal_path to the handler to open the containing folder.
  manager_.error = "The name org.freedesktop.FileManager1 was not provided by any .service files";
  ::mkdir(dir_.sub("sub").c_str(), 0700);
  const std::string paths[] = {make_file("a.txt"), dir_.sub("sub") + "/", "/"};
  for (const std::string& path : paths) EXPECT_EQ(reveal_path(path, manager_, handler_), reply::Answer::null());
  // The file and the subfolder written with a trailing slash both open their parent, the temporary
  // folder, while "/" has no parent and opens itself.
  EXPECT_EQ(handler_.opened, (std::vector<std::string>{dir_.path(), dir_.path(), "/"}));

  // With both fakes failing, the failure carries the handler's text, not the file manager's.
  handler_.error = "no handler for folders";
  EXPECT_EQ(reveal_path(paths[0], manager_, handler_),
            reply::Answer::failure("could not show in the file manager: no handler for folders"));
}

}  // namespace
}  // namespace platform
