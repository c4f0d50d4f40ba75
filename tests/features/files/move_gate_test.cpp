// The move gate across processes: two programs on one home (a child process the test controls
// through pipes) serialise their batches through the application folder's lock file and know
// what the other moved; the shared record's life and edges; a lock file that is not ours.
#include "features/files/move_gate.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "app/state/state_for_tests.h"
#include "features/analysis/hash_file.h"
#include "features/files/delete_paths.h"
#include "support/temp_dir.h"

namespace files {
namespace {

namespace fs = std::filesystem;

// A Trash that takes the files into a folder of the fixture, after `before` (once per move).
class RenamingTrash final : public Trash {
 public:
  RenamingTrash(std::string files, std::function<void()> before = {})
      : files_(std::move(files)), before_(std::move(before)) {}
  std::optional<std::string> move_to_trash(const std::string& path) override {
    if (before_) before_();
    const std::string into = files_ + "/" + std::to_string(next_++) + "-" + fs::path(path).filename().string();
    if (::rename(path.c_str(), into.c_str()) != 0) return "No such file or directory";
    return std::nullopt;
  }

 private:
  std::string files_;
  std::function<void()> before_;
  int next_ = 0;
};

// One byte at a time between the test and its child.
struct Pipe {
  int ends[2] = {-1, -1};
  Pipe() { EXPECT_EQ(::pipe(ends), 0); }
  ~Pipe() {
    ::close(ends[0]);
    ::close(ends[1]);
  }
  // Each side keeps only its own end, so that one that ends is heard as the end of the pipe.
  void hear_only() { close_end(1); }
  void tell_only() { close_end(0); }
  void tell(char c) const { EXPECT_EQ(::write(ends[1], &c, 1), 1); }
  char hear() const {
    char c = 0;
    return ::read(ends[0], &c, 1) == 1 ? c : '\0';
  }

 private:
  void close_end(int end) {
    ::close(ends[end]);
    ends[end] = -1;
  }
};

// Whether process `pid` waits for an flock on `file` (a "->" line of /proc/locks names the
// waiters and the inode they wait for).
bool waits_for_lock(pid_t pid, const std::string& file) {
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0) return false;
  const ino_t ino = info.st_ino;
  std::ifstream locks("/proc/locks");
  const std::string who = " " + std::to_string(pid) + " ";
  const std::string what = ":" + std::to_string(ino) + " ";
  for (std::string line; std::getline(locks, line);)
    if (line.find("-> FLOCK") != std::string::npos && line.find(who) != std::string::npos &&
        line.find(what) != std::string::npos)
      return true;
  return false;
}

class MoveGateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* folder : {"photos", "backup", "bin", "app", "home/.local/share/Trash/files"})
      fs::create_directories(at(folder));
    write("photos/a.jpg", "AAAA");
    write("backup/a.jpg", "AAAA");
    hash_ = analysis::hash_file(at("photos/a.jpg")).text;
    guard_.trash = std::make_shared<const paths::TrashRule>(at("home/.local/share/Trash"),
                                                            std::vector<std::string>{}, ::getuid());
    guard_.threads = 2;
  }

  std::string at(const std::string& relative) const { return root_ + "/" + relative; }
  void write(const std::string& relative, const std::string& text) const { std::ofstream(at(relative)) << text; }

  GuardSetup guard_with(MoveGate& gate) const {
    GuardSetup setup = guard_;
    setup.gate = &gate;
    return setup;
  }

  // `item` to the Trash through `gate`, relying on `copy` (both relative), as a Duplicates batch.
  reply::Answer trash(MoveGate& gate, Trash& bin, const std::string& item, const std::string& copy) {
    const GuardSetup setup = guard_with(gate);
    const Reliance reliance{Reliance::Kind::kCopy, hash_, {at(copy)}, "", false, {}};
    const auto state = state::AppStateForTests::make();
    return delete_paths(*state, {at(item)}, bin, {{at(item), reliance}}, setup);
  }

  // Whether a file outside the fixture's Trash folders holds "AAAA".
  bool content_stays() const {
    for (const char* relative : {"photos/a.jpg", "backup/a.jpg"}) {
      std::ifstream in(at(relative));
      std::stringstream text;
      text << in.rdbuf();
      if (in && text.str() == "AAAA") return true;
    }
    return false;
  }

  // Runs `work` in a child process and answers its pid; the child ends with `work`'s status.
  static pid_t child(const std::function<int()>& work) {
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(work());
    return pid;
  }
  static int status_of(pid_t pid) {
    int status = -1;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  TempDir dir_;
  const std::string root_ = fs::canonical(dir_.path()).string();
  std::string hash_;  // of "AAAA", as the batches were verified
  GuardSetup guard_;
};

// Two programs on one home, each with a batch that relies on the copy the other moves: the second
// batch waits at the lock file for the first, whose item is checked and about to move, and then
// finds its copy gone. Without the lock both would go, and with them the content.
TEST_F(MoveGateTest, TwoProcessesOnOneHomeTakeTurnsAndLoseNothing) {
  Pipe to_child, to_test;
  const pid_t other = child([&] {
    to_child.hear_only();
    to_test.tell_only();
    MoveGate gate(fs::path(at("app")));
    // Checked, right before its move: the test lets it go on.
    RenamingTrash bin(at("bin"), [&] {
      to_test.tell('c');
      to_child.hear();
    });
    return trash(gate, bin, "backup/a.jpg", "photos/a.jpg").text == "0" ? 0 : 1;
  });
  to_child.tell_only();
  to_test.hear_only();
  ASSERT_EQ(to_test.hear(), 'c');

  MoveGate gate(fs::path(at("app")));
  RenamingTrash bin(at("bin"));
  std::atomic<bool> done = false;
  reply::Answer answer = reply::Answer::json("");
  std::thread batch([&] {
    answer = trash(gate, bin, "photos/a.jpg", "backup/a.jpg");
    done = true;
  });
  while (!done && !waits_for_lock(::getpid(), at("app/.trash.lock"))) std::this_thread::yield();
  to_child.tell('g');
  batch.join();

  EXPECT_EQ(status_of(other), 0) << "the other program's batch did not move its item";
  EXPECT_NE(answer.text.find(kHeldNoCopy), std::string::npos) << answer.text;
  EXPECT_TRUE(content_stays());
}

// What another program on the home moved is no copy here, also where something was put back at
// its place since: the record of moved items is shared through the application folder.
TEST_F(MoveGateTest, WhatAnotherProcessMovedIsNoCopyEvenWhenSomethingIsPutBack) {
  MoveGate gate(fs::path(at("app")));
  { const auto entered = gate.enter(); }  // this program uses the record from now on
  const pid_t other = child([&] {
    MoveGate theirs(fs::path(at("app")));
    GuardSetup setup = guard_;
    setup.gate = &theirs;
    RenamingTrash bin(at("bin"));
    const auto state = state::AppStateForTests::make();
    return delete_paths(*state, {at("backup/a.jpg")}, bin, {}, setup).text == "0" ? 0 : 1;
  });
  ASSERT_EQ(status_of(other), 0);
  write("backup/a.jpg", "AAAA");
  RenamingTrash bin(at("bin"));
  const reply::Answer answer = trash(gate, bin, "photos/a.jpg", "backup/a.jpg");
  EXPECT_NE(answer.text.find(kHeldNoCopy), std::string::npos) << answer.text;
}

// The record lives while a process shares it: a later process alone finds it empty. A record
// cut short by a writer that died is cut off, and what is appended after it reads whole.
TEST(MovedRecord, LivesWhileSharedAndMendsACutRecord) {
  const TempDir dir;
  const fs::path file = dir.sub("moved");
  std::string fault;
  const platform::FileKey key{7, 42};
  {
    std::optional<MovedRecord> first = MovedRecord::open(file, &fault);
    ASSERT_TRUE(first) << fault;
    ASSERT_EQ(first->append({"/home/u/a", key}), 0);
    std::optional<MovedRecord> second = MovedRecord::open(file, &fault);
    ASSERT_TRUE(second) << fault;
    const std::vector<MovedItem> seen = second->read_new();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].path, "/home/u/a");
    EXPECT_EQ(seen[0].key, key);
    EXPECT_TRUE(first->read_new().empty());  // its own append is known already

    std::ofstream(file, std::ios::app) << std::string("\x05\x00\x00", 3);  // a writer killed mid-record
    EXPECT_TRUE(first->read_new().empty());
    ASSERT_EQ(first->append({"/home/u/b", std::nullopt}), 0);
    const std::vector<MovedItem> after = second->read_new();
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].path, "/home/u/b");
    EXPECT_EQ(after[0].key, std::nullopt);
  }
  std::optional<MovedRecord> later = MovedRecord::open(file, &fault);
  ASSERT_TRUE(later) << fault;
  EXPECT_TRUE(later->read_new().empty());
}

// The shared record on a full disk: the write of the first move's record fails, and the batch
// stops there with that reason in the reply, the move done and the rest left where they are.
TEST_F(MoveGateTest, ARecordThatCannotBeWrittenStopsTheBatch) {
  MoveGate gate(fs::path(at("app")), [](int, const void*, size_t, off_t) -> ssize_t {
    errno = ENOSPC;
    return -1;
  });
  write("photos/b.jpg", "BBBB");
  RenamingTrash bin(at("bin"));
  const auto state = state::AppStateForTests::make();
  const reply::Answer answer = delete_paths(*state, {at("photos/a.jpg"), at("photos/b.jpg")}, bin, {}, guard_with(gate));
  EXPECT_NE(answer.text.find(R"("moved":[")" + at("photos/a.jpg") + R"("])"), std::string::npos) << answer.text;
  EXPECT_NE(answer.text.find("the move of " + at("photos/a.jpg") +
                             " could not be recorded for the other Seekwell processes of this home: " +
                             std::strerror(ENOSPC)),
            std::string::npos)
      << answer.text;
  EXPECT_FALSE(fs::exists(at("photos/a.jpg")));
  EXPECT_TRUE(fs::exists(at("photos/b.jpg")));
}

// A lock file that is a symbolic link is not used: the gate serves this process alone, says so
// once on standard error, and still moves and records.
TEST_F(MoveGateTest, ALinkedLockFileLeavesTheProcessAlone) {
  fs::create_symlink(at("elsewhere"), at("app/.trash.lock"));
  MoveGate gate(fs::path(at("app")));
  RenamingTrash bin(at("bin"));
  ::testing::internal::CaptureStderr();
  const reply::Answer first = trash(gate, bin, "photos/a.jpg", "backup/a.jpg");
  const reply::Answer second = trash(gate, bin, "backup/a.jpg", "photos/a.jpg");
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(first.text, "0");
  EXPECT_NE(second.text.find(kHeldNoCopy), std::string::npos) << second.text;
  EXPECT_EQ(said, "seekwell: moves to the Trash wait only for this process's own, not for other Seekwell "
                  "processes: " + at("app/.trash.lock") + " is a symbolic link\n");
  EXPECT_FALSE(fs::exists(at("elsewhere")));
}

}  // namespace
}  // namespace files
