#include "features/content/pdf_text.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "doc_fixtures.h"
#include "pdf_helper.h"
#include "support/temp_dir.h"

namespace {

using testing_support::test_pdf_reader;

// Inflates to 4 MiB of text operators: over a minute of poppler's time.
constexpr size_t kBombBytes = size_t(4) << 20;

// Whether the process is gone or a zombie (a zombie runs no more; its reaper may be slow).
bool not_running(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  const size_t state = line.rfind(')') + 2;
  return state < line.size() && (line[state] == 'Z' || line[state] == 'X');
}

class PdfText : public ::testing::Test {
 protected:
  std::string write(const std::string& name, const std::string& bytes) {
    const std::string path = dir_.sub(name);
    fixtures::write_file(path, bytes);
    return path;
  }
  TempDir dir_;
};

TEST_F(PdfText, TextOfEveryPage) {
  const std::string path = write("two.pdf", fixtures::make_pdf({"First page", "Second (page)"}, "hidden words"));
  const std::optional<std::string> text = content::pdf_text(path, test_pdf_reader());
  ASSERT_TRUE(text);
  EXPECT_NE(text->find("First page"), std::string::npos);
  EXPECT_NE(text->find("Second (page)"), std::string::npos);
  EXPECT_EQ(text->find("hidden"), std::string::npos);
}

TEST_F(PdfText, ACancelledSearchStartsNoHelper) {
  const std::string path = write("pages.pdf", fixtures::make_pdf({"First page", "Second page"}));
  content::PdfReader reader = test_pdf_reader();
  bool started = false;
  reader.started = [&started](pid_t) { started = true; };
  std::atomic<bool> cancel = true;
  EXPECT_EQ(content::pdf_text(path, reader, &cancel), std::nullopt);
  EXPECT_FALSE(started);
}

TEST_F(PdfText, NothingForBrokenOversizedTextlessOrLinkedFiles) {
  const content::PdfReader reader = test_pdf_reader();
  EXPECT_EQ(content::pdf_text(write("broken.pdf", "%PDF-1.4\nnot really a pdf"), reader), std::nullopt);
  EXPECT_EQ(content::pdf_text(write("blank.pdf", fixtures::make_pdf({""})), reader), std::nullopt);

  // A real size over the limit is refused, whatever size an index recorded earlier.
  const std::string grown = write("grown.pdf", fixtures::make_pdf({"grown text"}));
  ASSERT_EQ(::truncate(grown.c_str(), off_t(content::kMaxScannedBytes + 1)), 0);
  EXPECT_EQ(content::pdf_text(grown, reader), std::nullopt);
  EXPECT_EQ(content::pdf_text(dir_.sub("missing.pdf"), reader), std::nullopt);

  // A link at the name is not followed, even to a good document.
  const std::string good = write("good.pdf", fixtures::make_pdf({"good text"}));
  ASSERT_TRUE(content::pdf_text(good, reader));
  ASSERT_EQ(::symlink(good.c_str(), dir_.sub("link.pdf").c_str()), 0);
  EXPECT_EQ(content::pdf_text(dir_.sub("link.pdf"), reader), std::nullopt);
}

TEST_F(PdfText, AMissingHelperGivesNoText) {
  content::PdfReader reader = test_pdf_reader();
  reader.helper = dir_.sub("no-such-helper");
  EXPECT_EQ(content::pdf_text(write("one.pdf", fixtures::make_pdf({"some text"})), reader), std::nullopt);
}

TEST_F(PdfText, TheTextKeptStopsAtItsLimit) {
  const std::string path = write("long.pdf", fixtures::make_pdf({"0123456789abcdef"}));
  content::PdfLimits limits;
  limits.text = 10;
  EXPECT_EQ(content::pdf_text(path, test_pdf_reader(limits)), "0123456789");
}

// Each bound ends the helper long before the document would: its text is then none (the worker
// reads the file raw), and the helper is reaped before the call returns.
TEST_F(PdfText, EachBoundOfTheHelperEndsABombAsNoText) {
  const std::string bomb = write("bomb.pdf", fixtures::make_pdf_bomb(kBombBytes));
  const std::string large = write("large.pdf", fixtures::make_pdf({"large text"}));
  ASSERT_EQ(::truncate(large.c_str(), off_t(content::kMaxScannedBytes - 1)), 0);
  content::PdfLimits small_memory, little_time;
  small_memory.memory = uint64_t(64) << 20;
  little_time.cpu_seconds = 1;
  little_time.memory = uint64_t(16) << 30;  // so that time, not memory, ends it
  const struct {
    const char* name;
    std::string path;
    content::PdfLimits limits;
    bool deadline_passed;
  } cases[] = {
      {"address space", bomb, small_memory, false},
      {"processor time", bomb, little_time, false},
      {"wall-clock deadline", bomb, {}, true},
      {"bytes beyond the address space", large, small_memory, false},
  };
  for (const auto& c : cases) {
    content::PdfReader reader = test_pdf_reader(c.limits);
    const auto start = std::chrono::steady_clock::now();
    int asked = 0;
    reader.now = [&] { return asked++ == 0 || !c.deadline_passed ? start : start + c.limits.wall; };
    pid_t helper = 0;
    reader.started = [&helper](pid_t pid) { helper = pid; };
    EXPECT_EQ(content::pdf_text(c.path, reader), std::nullopt) << c.name;
    ASSERT_GT(helper, 0) << c.name;
    EXPECT_EQ(::waitpid(helper, nullptr, WNOHANG), -1) << c.name;  // reaped already
  }
}

// A session's helper reads one document after another; one that ends inside a document (here at
// its processor time) gives that document no text, and the next document starts a new helper.
TEST_F(PdfText, ASessionKeepsItsHelperUntilADocumentEndsIt) {
  const std::string good = write("good.pdf", fixtures::make_pdf({"good text"}));
  const std::string textless = write("textless.pdf", "%PDF-1.4\nnot really a pdf");
  const std::string bomb = write("bomb.pdf", fixtures::make_pdf_bomb(kBombBytes));
  content::PdfLimits limits;
  limits.cpu_seconds = 1;
  content::PdfReader reader = test_pdf_reader(limits);
  int started = 0;
  reader.started = [&started](pid_t) { ++started; };
  content::PdfTextSession session(reader);
  const struct {
    const std::string& path;
    bool text;
    int helpers;  // started so far
  } steps[] = {{good, true, 1}, {textless, false, 1}, {good, true, 1}, {bomb, false, 1}, {good, true, 2}, {good, true, 2}};
  for (const auto& step : steps) {
    EXPECT_EQ(session.text(step.path).has_value(), step.text) << step.path;
    EXPECT_EQ(started, step.helpers) << step.path;
  }
}

// A cancel reaches the helper in the middle of its one long page.
TEST_F(PdfText, ACancelStopsTheHelperInsideAPage) {
  const std::string bomb = write("bomb.pdf", fixtures::make_pdf_bomb(kBombBytes));
  content::PdfReader reader = test_pdf_reader();
  std::atomic<bool> cancel = false;
  reader.started = [&cancel](pid_t) { cancel = true; };
  EXPECT_EQ(content::pdf_text(bomb, reader, &cancel), std::nullopt);
}

// A program killed while its helper works leaves no helper running: it dies with its parent.
TEST_F(PdfText, AKilledProgramLeavesNoHelperRunning) {
  const std::string bomb = write("bomb.pdf", fixtures::make_pdf_bomb(kBombBytes));
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  const pid_t program = ::fork();
  ASSERT_GE(program, 0);
  if (program == 0) {
    content::PdfReader reader = test_pdf_reader();
    reader.started = [&ends](pid_t pid) {
      if (::write(ends[1], &pid, sizeof pid) != ssize_t(sizeof pid)) ::_exit(2);
    };
    content::pdf_text(bomb, reader);
    ::_exit(1);
  }
  ::close(ends[1]);
  pid_t helper = 0;
  ASSERT_EQ(::read(ends[0], &helper, sizeof helper), ssize_t(sizeof helper));
  ::close(ends[0]);
  EXPECT_FALSE(not_running(helper));
  ASSERT_EQ(::kill(program, SIGKILL), 0);
  ASSERT_EQ(::waitpid(program, nullptr, 0), program);
  while (!not_running(helper)) std::this_thread::yield();
}

}  // namespace
