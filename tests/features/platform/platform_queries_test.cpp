/*
 * Checks the platform queries: the ones whose answers are fixed on Linux, and cloud_offline, which
 * looks at the disk. cloud_offline returns, in input order and with duplicates kept, each root
 * that cannot be read as an existing folder.
 */
#include "features/platform/platform_queries.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "app/config/app_context.h"
#include "app/reply/json.h"
#include "support/temp_dir.h"

namespace platform {
namespace {

TEST(PlatformQueriesTest, CloudOfflineAnswersWhatCannotBeListedInOrder) {
  TempDir dir;
  std::ofstream(dir.sub("file")) << "x";
  const std::string missing = dir.sub("missing");
  struct Case {
    std::vector<std::string> roots;
    std::vector<std::string> offline;
  };
  const Case cases[] = {
      {{"/", missing, missing}, {missing, missing}},
      {{}, {}},
      {{dir.path(), dir.sub("file"), missing + "/deeper", std::string("/\0x", 3)},
       {dir.sub("file"), missing + "/deeper", std::string("/\0x", 3)}},
  };
  for (const Case& c : cases) EXPECT_EQ(cloud_offline(c.roots), c.offline);
}

TEST(PlatformQueriesTest, TheFixedAnswersOfThisSystem) {
  EXPECT_EQ(reply::encode(platform_info()),
            R"({"sep":"/","os":"linux","version":")" + std::string(config::kVersion) + "\"}");
  // Linux has no such permission to grant, so the query answers true and opening its settings
  // fails.
  EXPECT_TRUE(full_disk_access());
  const reply::Answer settings = open_fda_settings();
  EXPECT_FALSE(settings.ok);
  EXPECT_TRUE(settings.text.starts_with("could not open Settings: Linux has no Full Disk Access")) << settings.text;
}

}  // namespace
}  // namespace platform
