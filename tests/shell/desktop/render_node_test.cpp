#include "shell/desktop/render_node.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "support/temp_dir.h"

namespace {

TEST(RenderNode, OnlyARenderNodeCountsAsAGpu) {
  const struct {
    std::vector<const char*> entries;
    bool gpu;
  } cases[] = {
      {{"card0", "renderD128"}, true},
      {{"renderD129"}, true},
      {{"card0"}, false},  // a display node alone: GL would still be software
      {{"by-path"}, false},
      {{}, false},
  };
  for (const auto& c : cases) {
    TempDir dri;
    for (const char* entry : c.entries) std::ofstream(dri.sub(entry));
    EXPECT_EQ(desktop::has_render_node(dri.path()), c.gpu) << (c.entries.empty() ? "(empty)" : c.entries.back());
  }
}

TEST(RenderNode, AMissingFolderIsNoGpu) {
  TempDir parent;
  EXPECT_FALSE(desktop::has_render_node(parent.sub("dri")));
}

}  // namespace
