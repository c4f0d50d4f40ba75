// A library opened from bytes the program holds: from an executable memory file where the system
// gives one, else from a file of its own in a private folder. The fake refuses what a system may
// refuse (the tests run as root, so no refusal can come from permissions).
#include "shell/carried_library.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace shell {
namespace {

namespace fs = std::filesystem;

std::string fixture_bytes() {
  std::ifstream in(CARRIED_FIXTURE, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The library's one function, or -1 when it cannot be looked up.
int fixture_answer(platform::SharedLibrary& library) {
  int (*answer)() = nullptr;
  library.look_up("carried_fixture_answer", answer);
  return answer != nullptr ? answer() : -1;
}

// The path the loader opened, and the modes of the file and its folder at that moment.
struct Opened {
  std::string path;
  mode_t mode = 0;
  mode_t folder_mode = 0;
};

// The system's calls as a system may refuse them, and what the loader asked of them.
class FakeFiles : public LibraryFiles {
 public:
  std::map<std::string, std::string> environment;  // every other variable is unset
  // memfd_create's errno for MFD_EXEC: EINVAL from a kernel before 6.3, EACCES with
  // vm.memfd_noexec=2.
  int executable_refused = 0;
  bool memory_written_to = false;      // something writes into a new memory file before the loader
  bool no_proc = false;                // no /proc to open a memory file through
  bool files_refused = false;          // the loader cannot map a file of the folder way
  int folders_refused = 0;             // mkdtemp's errno

  std::vector<unsigned> memory_file_flags;
  std::vector<Opened> opened;

  const char* env(const char* name) override {
    const auto found = environment.find(name);
    return found == environment.end() ? nullptr : found->second.c_str();
  }

  // Each memory file gets a descriptor number of its own: the loader takes a path it opened
  // before for the library that is open there already, and these tests open many.
  int memory_file(const char* name, unsigned flags) override {
    memory_file_flags.push_back(flags);
    if ((flags & kExecutableMemoryFile) != 0 && executable_refused != 0) {
      errno = executable_refused;
      return -1;
    }
    const int made = LibraryFiles::memory_file(name, flags);
    if (made < 0) return made;
    static int next_number = 700;
    const int file = ::fcntl(made, F_DUPFD_CLOEXEC, next_number++);
    ::close(made);
    if (memory_written_to && ::write(file, "x", 1) != 1) return -1;
    return file;
  }

  bool private_folder(std::string& pattern) override {
    if (folders_refused != 0) {
      errno = folders_refused;
      return false;
    }
    return LibraryFiles::private_folder(pattern);
  }

  platform::SharedLibrary open(const std::string& path) override {
    struct stat file {};
    struct stat folder {};
    ::stat(path.c_str(), &file);
    ::stat(fs::path(path).parent_path().c_str(), &folder);
    opened.push_back({path, file.st_mode & 07777, folder.st_mode & 07777});
    const bool memory = path.starts_with("/proc/");
    if ((memory && no_proc) || (!memory && files_refused)) return LibraryFiles::open("/nowhere" + path);
    return LibraryFiles::open(path);
  }
};

// Which folder variables are set: XDG_RUNTIME_DIR (absolute) and TMPDIR, a relative
// XDG_RUNTIME_DIR and TMPDIR, an XDG_RUNTIME_DIR that anyone may write in (without the sticky
// bit, or with it) and TMPDIR, or neither.
enum class Folders { kRuntimeAndTemp, kRelativeRuntimeAndTemp, kOpenRuntimeAndTemp, kStickyRuntimeAndTemp, kNeither };
// Where the library was opened from.
enum class From { kMemoryFile, kRuntimeFolder, kTempFolder, kSystemTemp };

struct Case {
  const char* system;
  int executable_refused;
  bool memory_written_to;
  bool no_proc;
  Folders folders;
  From from;
  size_t memory_files;  // memory files asked for
};

const Case kCases[] = {
    {"KernelThatKnowsMfdExec", 0, false, false, Folders::kRuntimeAndTemp, From::kMemoryFile, 1},
    {"KernelBefore6_3RefusesTheUnknownFlag", EINVAL, false, false, Folders::kRuntimeAndTemp, From::kMemoryFile, 2},
    {"MemfdNoexec2RefusesMfdExec", EACCES, false, false, Folders::kRuntimeAndTemp, From::kRuntimeFolder, 1},
    {"NoProc", 0, false, true, Folders::kRuntimeAndTemp, From::kRuntimeFolder, 1},
    {"MemoryFileWrittenToBeforeTheLoader", 0, true, false, Folders::kRuntimeAndTemp, From::kRuntimeFolder, 1},
    {"RelativeRuntimeFolder", EACCES, false, false, Folders::kRelativeRuntimeAndTemp, From::kTempFolder, 1},
    {"RuntimeFolderOthersMayWriteIn", EACCES, false, false, Folders::kOpenRuntimeAndTemp, From::kTempFolder, 1},
    {"StickyRuntimeFolder", EACCES, false, false, Folders::kStickyRuntimeAndTemp, From::kRuntimeFolder, 1},
    {"NoFolderVariables", EACCES, false, false, Folders::kNeither, From::kSystemTemp, 1},
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.system; }

class CarriedLibraryOn : public testing::TestWithParam<Case> {};

TEST_P(CarriedLibraryOn, OpensFromAMemoryFileElseAFileInAPrivateFolder) {
  const Case& c = GetParam();
  const std::string bytes = fixture_bytes();
  ASSERT_FALSE(bytes.empty());
  TempDir runtime;
  TempDir temp;
  FakeFiles files;
  files.executable_refused = c.executable_refused;
  files.memory_written_to = c.memory_written_to;
  files.no_proc = c.no_proc;
  if (c.folders == Folders::kRuntimeAndTemp) files.environment["XDG_RUNTIME_DIR"] = runtime.path();
  if (c.folders == Folders::kRelativeRuntimeAndTemp) files.environment["XDG_RUNTIME_DIR"] = "run";
  if (c.folders == Folders::kOpenRuntimeAndTemp || c.folders == Folders::kStickyRuntimeAndTemp) {
    ASSERT_EQ(::chmod(runtime.path().c_str(), c.folders == Folders::kStickyRuntimeAndTemp ? 01777 : 0777), 0);
    files.environment["XDG_RUNTIME_DIR"] = runtime.path();
  }
  if (c.folders != Folders::kNeither) files.environment["TMPDIR"] = temp.path();
  const std::string name = "carried-test-" + std::to_string(::getpid());

  std::string error;
  std::optional<platform::SharedLibrary> library = open_carried_library(bytes, name, files, error);
  ASSERT_TRUE(library) << error;
  EXPECT_EQ(fixture_answer(*library), 42);

  ASSERT_EQ(files.memory_file_flags.size(), c.memory_files);
  EXPECT_NE(files.memory_file_flags.front() & kExecutableMemoryFile, 0u);
  EXPECT_EQ(files.memory_file_flags.back() & kExecutableMemoryFile, c.memory_files == 1 ? kExecutableMemoryFile : 0u);
  ASSERT_FALSE(files.opened.empty());
  const Opened& last = files.opened.back();
  if (c.from == From::kMemoryFile) {
    EXPECT_TRUE(last.path.starts_with("/proc/self/fd/")) << last.path;
    EXPECT_EQ(files.opened.size(), 1u);
    return;
  }
  const fs::path parent = c.from == From::kRuntimeFolder ? fs::path(runtime.path())
                          : c.from == From::kTempFolder  ? fs::path(temp.path())
                                                         : fs::path("/tmp");
  const fs::path file(last.path);
  EXPECT_EQ(file.parent_path().parent_path(), parent);
  EXPECT_EQ(file.filename(), name + ".so");
  EXPECT_EQ(last.mode, mode_t{0400});
  EXPECT_EQ(last.folder_mode, mode_t{0700});
  EXPECT_FALSE(fs::exists(file.parent_path())) << "the file and its folder are removed once the library is loaded";
}

INSTANTIATE_TEST_SUITE_P(Systems, CarriedLibraryOn, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.system); });

// Another process of the user's may open the memory file through /proc/PID/fd; by the time the
// loader opens it, it refuses every change.
TEST(CarriedLibrary, TheMemoryFileRefusesEveryChangeOnceOpened) {
  struct Tampering : FakeFiles {
    std::vector<int> refusals;  // each change's errno, 0 where it went through
    platform::SharedLibrary open(const std::string& path) override {
      const int file = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
      struct stat status {};
      ::fstat(file, &status);
      auto refusal = [](bool went_through) { return went_through ? 0 : errno; };
      refusals.push_back(refusal(::pwrite(file, "x", 1, 0) == 1));
      refusals.push_back(refusal(::ftruncate(file, status.st_size + 4096) == 0));
      refusals.push_back(refusal(::ftruncate(file, 0) == 0));
      void* mapped = ::mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, file, 0);
      refusals.push_back(refusal(mapped != MAP_FAILED));
      if (mapped != MAP_FAILED) ::munmap(mapped, 4096);
      refusals.push_back(refusal(::fcntl(file, F_ADD_SEALS, F_SEAL_WRITE) == 0));
      ::close(file);
      return FakeFiles::open(path);
    }
  } files;
  std::string error;
  std::optional<platform::SharedLibrary> library = open_carried_library(fixture_bytes(), "carried-test", files, error);
  ASSERT_TRUE(library) << error;
  ASSERT_EQ(files.opened.size(), 1u);
  EXPECT_TRUE(files.opened[0].path.starts_with("/proc/self/fd/"));
  EXPECT_EQ(files.refusals, std::vector<int>(5, EPERM)) << "write, grow, shrink, shared writable map, new seal";
  EXPECT_EQ(fixture_answer(*library), 42);
}

// When the folder way fails too, the library is not opened, the reasons of both ways are given
// and nothing is left in the folder.
TEST(CarriedLibrary, BothWaysRefusedGiveBothReasons) {
  TempDir runtime;
  auto refused = [&runtime](FakeFiles& files) {
    files.environment["XDG_RUNTIME_DIR"] = runtime.path();
    std::string error;
    EXPECT_FALSE(open_carried_library(fixture_bytes(), "carried-test", files, error));
    EXPECT_TRUE(fs::is_empty(runtime.path()));
    return error;
  };
  FakeFiles no_folder;
  no_folder.executable_refused = EACCES;
  no_folder.folders_refused = EACCES;
  EXPECT_EQ(refused(no_folder),
            "memfd_create: Permission denied; making a folder in " + runtime.path() + ": Permission denied");
  FakeFiles nothing_mapped;
  nothing_mapped.no_proc = true;
  nothing_mapped.files_refused = true;
  const std::string error = refused(nothing_mapped);
  ASSERT_EQ(nothing_mapped.opened.size(), 2u);
  const char* kNoFile = ": cannot open shared object file: No such file or directory";
  EXPECT_EQ(error, "/nowhere" + nothing_mapped.opened[0].path + kNoFile + "; /nowhere" + nothing_mapped.opened[1].path +
                       kNoFile);
}

}  // namespace
}  // namespace shell
