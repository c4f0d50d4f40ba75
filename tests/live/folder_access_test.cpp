#include "live/folder_access.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "live_fixture.h"

namespace {

using live::AccessError;

// The folder "caf\xE9" (Latin-1, not UTF-8) is opened by its index spelling "caf\uFFFD", which the
// kernel does not know: the parent's listing is searched for it, through these calls.
struct LossyLookup {
  const char* name;
  const char* rest;     // the index spelling asked for
  int dup_error;        // errno for opening the parent again for its listing; 0: no failure
  int listing_error;    // errno for the listing's first read; 0: no failure
  bool partial;         // the listing fails only after its first read
  AccessError expected;
};

void PrintTo(const LossyLookup& c, std::ostream* os) { *os << c.name; }

class LiveFolderAccess : public ::testing::TestWithParam<LossyLookup> {};

TEST_P(LiveFolderAccess, AMissingNameIsReportedOnlyAfterACompleteListing) {
  const LossyLookup& c = GetParam();
  live_testing::Tree tree;
  tree.mkdir("caf\xE9");
  int reads = 0;
  const live::FolderCalls& real = live::FolderCalls::system();
  const live::FolderCalls calls{
      [&](int dir_fd, const char* name, int flags) {
        if (c.dup_error != 0 && std::strcmp(name, ".") == 0) {
          errno = c.dup_error;
          return -1;
        }
        return real.openat(dir_fd, name, flags);
      },
      [&](int fd, void* buffer, size_t size) -> ssize_t {
        if (c.listing_error != 0 && (c.partial ? reads > 0 : true)) {
          errno = c.listing_error;
          return -1;
        }
        ++reads;
        return real.getdents(fd, buffer, size);
      }};
  const live::OpenedFolder folder = live::open_folder(tree.root(), c.rest, calls);
  EXPECT_EQ(folder.error, c.expected);
  EXPECT_EQ(folder.fd.valid(), c.expected == AccessError::kNone);
}

constexpr const char* kLossy = "caf\xEF\xBF\xBD";
constexpr const char* kOtherLossy = "caf\xEF\xBF\xBDs";

INSTANTIATE_TEST_SUITE_P(
    Failures, LiveFolderAccess,
    ::testing::Values(LossyLookup{"Found", kLossy, 0, 0, false, AccessError::kNone},
                      LossyLookup{"AbsentFromACompleteListing", kOtherLossy, 0, 0, false, AccessError::kGone},
                      LossyLookup{"NoDescriptorForTheListing", kOtherLossy, EMFILE, 0, false, AccessError::kTransient},
                      LossyLookup{"ListingFails", kOtherLossy, 0, EIO, false, AccessError::kTransient},
                      LossyLookup{"ListingFailsAfterFindingIt", kLossy, 0, EIO, true, AccessError::kNone},
                      LossyLookup{"ListingFailsBeforeItsEnd", kOtherLossy, 0, ENOMEM, true, AccessError::kTransient}),
    [](const ::testing::TestParamInfo<LossyLookup>& info) { return std::string(info.param.name); });

}  // namespace
