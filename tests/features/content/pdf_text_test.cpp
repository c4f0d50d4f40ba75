#include "features/content/pdf_text.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "base/stderr_log.h"
#include "doc_fixtures.h"
#include "pdf_helper.h"
#include "support/temp_dir.h"
#include "support/text_file.h"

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

// A line of /proc/PID/status ("Seccomp:\t2"), or of /proc/PID/limits, from its name to its end.
std::string proc_line(pid_t pid, const std::string& file, const std::string& name) {
  const std::string text = testing_support::read_text("/proc/" + std::to_string(pid) + "/" + file);
  const size_t at = text.find(name);
  return at == std::string::npos ? "" : text.substr(at, text.find('\n', at) - at);
}

// The soft limit of a process's address space.
uint64_t address_space_bound(pid_t pid) {
  const std::string line = proc_line(pid, "limits", "Max address space");
  return std::stoull(line.substr(std::string("Max address space").size()));
}

constexpr uint64_t kMiB = uint64_t(1) << 20;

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

TEST_F(PdfText, NothingForBrokenOversizedOrTextlessFilesAndALinkIsItsDocument) {
  const content::PdfReader reader = test_pdf_reader();
  EXPECT_EQ(content::pdf_text(write("broken.pdf", "%PDF-1.4\nnot really a pdf"), reader), std::nullopt);
  EXPECT_EQ(content::pdf_text(write("blank.pdf", fixtures::make_pdf({""})), reader), std::nullopt);

  // A real size over the limit is refused, whatever size an index recorded earlier.
  const std::string grown = write("grown.pdf", fixtures::make_pdf({"grown text"}));
  ASSERT_EQ(::truncate(grown.c_str(), off_t(content::kMaxScannedBytes + 1)), 0);
  EXPECT_EQ(content::pdf_text(grown, reader), std::nullopt);
  EXPECT_EQ(content::pdf_text(dir_.sub("missing.pdf"), reader), std::nullopt);

  // A link at the name is read as the document it leads to, and a link to one too large as nothing.
  const std::string good = write("good.pdf", fixtures::make_pdf({"good text"}));
  ASSERT_EQ(::symlink(good.c_str(), dir_.sub("link.pdf").c_str()), 0);
  const std::optional<std::string> linked = content::pdf_text(dir_.sub("link.pdf"), reader);
  EXPECT_TRUE(linked && linked->starts_with("good text")) << testing::PrintToString(linked);
  ASSERT_EQ(::symlink(grown.c_str(), dir_.sub("grown-link.pdf").c_str()), 0);
  EXPECT_EQ(content::pdf_text(dir_.sub("grown-link.pdf"), reader), std::nullopt);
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

// A helper that ends inside a document at one of its own bounds leaves the text it sent before:
// the phrase on the first page of a document whose second page is a bomb is found.
TEST_F(PdfText, TheTextThatCameBeforeABoundIsTheDocuments) {
  const std::string path = write("first-page.pdf", fixtures::make_pdf_of_streams(
      {{"BT /F1 12 Tf 72 720 Td (amber lighthouse) Tj ET", false}, {fixtures::pdf_bomb_content(kBombBytes), true}}));
  content::PdfLimits small_memory, little_time;
  small_memory.memory = uint64_t(64) << 20;
  little_time.cpu_seconds = 1;
  little_time.memory = uint64_t(16) << 30;
  for (const auto& [name, limits] : {std::pair{"address space", small_memory}, std::pair{"processor time", little_time}}) {
    const std::optional<std::string> text = content::pdf_text(path, test_pdf_reader(limits));
    EXPECT_TRUE(text && text->starts_with("amber lighthouse\n")) << name << ": " << testing::PrintToString(text);
  }
}

// A helper that stands in for the real one: it takes the document, writes one frame of text and
// then ends as `ending` says (a crash, a signal, or waiting for ever once it has left a mark,
// $MARK).
class FakeHelper {
 public:
  FakeHelper(TempDir& dir, std::string_view text, const std::string& ending)
      : program_(dir.sub("fake-helper")), mark_(dir.sub("mark")) {
    const std::string frame = dir.sub("frame");
    const auto length = uint32_t(text.size());
    fixtures::write_file(frame, std::string(reinterpret_cast<const char*>(&length), sizeof length) + std::string(text));
    fixtures::write_file(program_, "#!/bin/sh\nMARK='" + mark_ + "'\nhead -c 1 >/dev/null\ncat '" + frame + "'\n" +
                                       ending + "\n");
    EXPECT_EQ(::chmod(program_.c_str(), 0755), 0);
  }
  const std::string& program() const { return program_; }
  bool marked() const { return ::access(mark_.c_str(), F_OK) == 0; }

 private:
  std::string program_, mark_;
};

// However the helper ends inside a document - a crash, a signal, the wall-clock deadline - the text
// it sent before is searched; only a cancel gives none. The helper is reaped before the call returns.
TEST_F(PdfText, OnlyACancelLosesTheTextThatCame) {
  const std::string path = write("doc.pdf", fixtures::make_pdf({"anything"}));
  const std::string waits = "touch \"$MARK\"; exec sleep 100000";
  const struct {
    const char* name;
    std::string ending;
    bool deadline_at_mark;
    bool cancel_at_mark;
    bool text;
  } cases[] = {
      {"a crash", "exit 1", false, false, true},
      {"the processor bound", "kill -s XCPU $$", false, false, true},
      {"a fault", "kill -s SEGV $$", false, false, true},
      {"the wall-clock deadline", waits, true, false, true},
      {"a cancel", waits, false, true, false},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const FakeHelper fake(dir, "page one: amber lighthouse\n", c.ending);
    content::PdfReader reader = test_pdf_reader();
    reader.helper = fake.program();
    reader.limits.wall = std::chrono::hours(1);
    std::atomic<bool> cancel = false;
    const auto start = std::chrono::steady_clock::now();
    reader.now = [&] {
      if (!fake.marked()) return start;
      if (c.cancel_at_mark) cancel = true;
      return c.deadline_at_mark ? start + reader.limits.wall : start;
    };
    pid_t started = 0;
    reader.started = [&started](pid_t pid) { started = pid; };
    const std::optional<std::string> text = content::pdf_text(path, reader, &cancel);
    EXPECT_EQ(text, c.text ? std::optional<std::string>("page one: amber lighthouse\n") : std::nullopt) << c.name;
    ASSERT_GT(started, 0) << c.name;
    EXPECT_EQ(::waitpid(started, nullptr, WNOHANG), -1) << c.name;  // reaped already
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

namespace {

// The helper gives up every system call but those on its descriptors before it reads a document.
TEST_F(PdfText, TheHelperIsConfinedWhileItReadsDocuments) {
  content::PdfReader reader = test_pdf_reader();
  pid_t helper = 0;
  reader.started = [&helper](pid_t pid) { helper = pid; };
  content::PdfTextSession session(reader);
  ASSERT_TRUE(session.text(write("one.pdf", fixtures::make_pdf({"confined text"}))));
  ASSERT_GT(helper, 0);  // kept for the next document
  EXPECT_EQ(proc_line(helper, "status", "NoNewPrivs:"), "NoNewPrivs:\t1");
  EXPECT_EQ(proc_line(helper, "status", "Seccomp:"), "Seccomp:\t2");  // filtered
}

// Only where the kernel cannot filter does the helper run with its bounds alone, and standard
// error says so once.
TEST_F(PdfText, OnAKernelWithoutFiltersTheHelperRunsBoundedAndThatIsSaidOnce) {
  int said = 0;
  const stderr_log::Sink before = stderr_log::set_sink([&said](std::string_view line) {
    said += line.find("cannot filter system calls") != std::string_view::npos;
  });
  content::PdfReader reader = test_pdf_reader();
  reader.kernel_confines = [] { return false; };
  pid_t helper = 0;
  reader.started = [&helper](pid_t pid) { helper = pid; };
  const std::string path = write("one.pdf", fixtures::make_pdf({"unconfined text"}));
  for (int session = 0; session < 2; ++session) {
    content::PdfTextSession one(reader);
    EXPECT_TRUE(one.text(path));
    EXPECT_EQ(proc_line(helper, "status", "Seccomp:"), "Seccomp:\t0");
  }
  stderr_log::set_sink(before);
  EXPECT_EQ(said, 1);
}

// Between documents a helper holds only the address space it has, and is bounded there; the next
// document gets the whole bound back, in the same helper.
TEST_F(PdfText, BetweenDocumentsAHelperHoldsOnlyWhatItHas) {
  memory_budget::Budget budget(uint64_t(1) << 30);
  content::PdfLimits limits;
  limits.memory = 512 * kMiB;
  content::PdfReader reader = test_pdf_reader(limits);
  reader.budget = &budget;
  pid_t helper = 0;
  int started = 0;
  reader.started = [&](pid_t pid) {
    helper = pid;
    ++started;
  };
  const std::string path = write("one.pdf", fixtures::make_pdf({"some text"}));
  {
    content::PdfTextSession session(reader);
    for (int document = 0; document < 2; ++document) {
      ASSERT_TRUE(session.text(path));
      EXPECT_GE(budget.peak(), limits.memory);  // while it read the document
      EXPECT_LT(budget.in_use(), 128 * kMiB);
      EXPECT_LE(address_space_bound(helper), budget.in_use());
    }
    EXPECT_EQ(started, 1);
  }
  EXPECT_EQ(budget.in_use(), 0u);
}

// A document for which the budget has no room waits for it, holding nothing, and is read once
// the room is there; one whose search is cancelled meanwhile starts no helper.
TEST_F(PdfText, ADocumentWaitsForRoomInTheBudgetUntilThereIsRoomOrACancel) {
  memory_budget::Budget budget(256 * kMiB);
  content::PdfLimits limits;
  limits.memory = 200 * kMiB;
  content::PdfReader reader = test_pdf_reader(limits);
  reader.budget = &budget;
  int started = 0;
  reader.started = [&started](pid_t) { ++started; };
  const std::string path = write("one.pdf", fixtures::make_pdf({"waited text"}));
  for (const bool cancelled : {true, false}) {
    // The helper's bound leaves the text's room free (128 MiB of 256): 200 MiB elsewhere leave
    // too little for it.
    std::optional<memory_budget::Share> other = budget.take(200 * kMiB);
    ASSERT_TRUE(other);
    std::atomic<bool> cancel{false};
    std::optional<std::string> text;
    std::thread search([&] { text = content::pdf_text(path, reader, &cancel); });
    while (budget.waiting() == 0) std::this_thread::yield();
    EXPECT_EQ(budget.in_use(), 200 * kMiB);
    if (cancelled) cancel = true;
    else other.reset();
    search.join();
    EXPECT_EQ(text.has_value(), !cancelled);
    EXPECT_EQ(started, cancelled ? 0 : 1);
    EXPECT_LE(budget.peak(), budget.total());
  }
}

// Text beyond the budget's room is cut at the page that does not fit, as at the text limit.
TEST_F(PdfText, TextBeyondTheBudgetsRoomIsCutThere) {
  memory_budget::Budget budget(256 * kMiB);
  content::PdfLimits limits;
  limits.memory = 100 * kMiB;
  content::PdfReader reader = test_pdf_reader(limits);
  reader.budget = &budget;
  // With the helper's 100 MiB, what is held elsewhere leaves room for 1,000 bytes of text.
  const std::optional<memory_budget::Share> other = budget.take(156 * kMiB - 3 * 1000);
  ASSERT_TRUE(other);
  const std::vector<std::string> pages(30, std::string(60, 'x'));
  const std::string path = write("long.pdf", fixtures::make_pdf(pages));
  const std::optional<std::string> whole = content::pdf_text(path, test_pdf_reader());
  const std::optional<std::string> cut = content::pdf_text(path, reader);
  ASSERT_TRUE(whole && cut);
  EXPECT_GT(whole->size(), 1000u);
  EXPECT_LE(cut->size(), 1000u);
  EXPECT_GT(cut->size(), 500u);
  EXPECT_TRUE(whole->starts_with(*cut));
  EXPECT_EQ(budget.in_use(), 156 * kMiB - 3 * 1000);
}

// On a machine whose budget is no larger than a helper's bound (1 GiB, on 4 GB of memory or
// less), the helper still leaves its text room: a document gives its text, not nothing.
TEST_F(PdfText, AHelperBoundAsLargeAsTheBudgetStillLeavesItsTextRoom) {
  memory_budget::Budget budget(256 * kMiB);
  content::PdfLimits limits;
  limits.memory = uint64_t(1) << 30;
  content::PdfReader reader = test_pdf_reader(limits);
  reader.budget = &budget;
  const std::string path = write("small-machine.pdf", fixtures::make_pdf({"amber lighthouse"}));
  const std::optional<std::string> text = content::pdf_text(path, reader);
  EXPECT_TRUE(text && text->starts_with("amber lighthouse")) << testing::PrintToString(text);
  EXPECT_LE(budget.peak(), budget.total());
}

}  // namespace
