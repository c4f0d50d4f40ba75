// The end-to-end fixture itself: a command answers, the run ends cleanly, and a second run on
// the same home starts again.
#include "support/served_app.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace {

TEST(ServedApp, AnswersCommandsAndStartsAgainOnTheSameHome) {
  TempDir home;
  for (int run = 0; run < 2; ++run) {
    ServedApp app(home.path());
    const ServedApp::Reply reply = app.invoke("list_indexed");
    EXPECT_EQ(reply.status, 200) << run;
    EXPECT_EQ(reply.body, "[]") << run;
    EXPECT_EQ(app.invoke("no_such_command").status, 500) << run;
    EXPECT_EQ(app.stop(), 0) << run;
  }
}

}  // namespace
