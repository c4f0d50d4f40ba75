// A read lease says whether anyone opened the file for writing, or truncated it, since it was
// taken; a writer is never kept waiting for a lease that is not kept.
#include "features/files/read_lease.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "base/unique_fd.h"
#include "support/temp_dir.h"

namespace files {
namespace {

platform::UniqueFd open_read(const std::string& path) { return platform::UniqueFd(::open(path.c_str(), O_RDONLY)); }

// What happens to the file after the lease was taken, on this thread or another, and whether the
// lease is then still unbroken.
TEST(ReadLease, TellsWhetherTheFileWasOpenedForWritingSince) {
  const struct {
    const char* name;
    std::function<void(const std::string& path)> change;
    bool unbroken;
  } cases[] = {
      {"nothing", [](const std::string&) {}, true},
      {"read by another reader", [](const std::string& path) { EXPECT_TRUE(open_read(path).valid()); }, true},
      {"rewritten here", [](const std::string& path) { std::ofstream(path) << "new"; }, false},
      {"rewritten on another thread",
       [](const std::string& path) { std::thread([&] { std::ofstream(path) << "new"; }).join(); }, false},
      {"opened for writing, nothing written",
       [](const std::string& path) { EXPECT_TRUE(platform::UniqueFd(::open(path.c_str(), O_WRONLY)).valid()); },
       false},
      {"truncated by its path", [](const std::string& path) { EXPECT_EQ(::truncate(path.c_str(), 1), 0); }, false},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const std::string path = dir.sub("f");
    std::ofstream(path) << "old";
    const platform::UniqueFd fd = open_read(path);
    std::optional<ReadLease> lease = ReadLease::take(fd.get());
    ASSERT_TRUE(lease) << c.name;
    // The writers above return: a lease that is not kept is given up for them.
    c.change(path);
    EXPECT_EQ(lease->keep_unbroken(), c.unbroken) << c.name;
  }
}

// No lease while someone has the file open for writing: its bytes may change at any moment.
TEST(ReadLease, NoneWhileAWriterHoldsTheFile) {
  TempDir dir;
  const std::string path = dir.sub("f");
  std::ofstream(path) << "old";
  const platform::UniqueFd writer(::open(path.c_str(), O_WRONLY));
  const platform::UniqueFd fd = open_read(path);
  EXPECT_FALSE(ReadLease::take(fd.get()));
}

}  // namespace
}  // namespace files
