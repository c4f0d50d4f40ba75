// The rows of the command table for the platform queries and the file operations: each reads
// its arguments under the page's keys and answers from its body.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/config/app_context.h"
#include "app/dispatch/answers.h"
#include "app/dispatch/args.h"
#include "main/command_table/command_table.h"
#include "app/state/recording_sink.h"
#include "app/state/state_for_tests.h"
#include "support/saved_env.h"
#include "support/temp_dir.h"

namespace dispatch {
namespace {

class SystemRowsTest : public ::testing::Test {
 protected:
  // The one answer of one request: "ok <json>" or "fail <text>".
  std::string answer(const std::string& name, const std::string& args = "{}") {
    // Counting deliveries first lets wait_for wait for this request's answer instead of returning
    // one left from an earlier call.
    const std::size_t before = answers_.delivered().size();
    // The call itself must succeed; the row's answer is not its return value but arrives through
    // answers_ and is waited for below.
    EXPECT_TRUE(command_table::invoke_dispatcher(app_, runtime_, answers_.request(name, nlohmann::json::parse(args))))
        << name;
    const testing::Answers::Delivery d = answers_.wait_for(before + 1).back();
    return (d.ok ? "ok " : "fail ") + d.body;
  }

  TempDir dir_;
  // app_ holds references to this state and to events_, so both are declared, and thus built,
  // before it.
  std::unique_ptr<state::AppState> owned_state_ = state::AppStateForTests::make();
  testing_support::RecordingSink events_;
  state::App app_{*owned_state_, events_};
  testing::Answers answers_;
  Runtime runtime_{1};  // last: joined before the rest goes
};

TEST_F(SystemRowsTest, EachRowAnswersFromItsBody) {
  // Unsets the display variables for the whole test, so the pick_folder row fails in the same way
  // on any machine.
  const testing_support::NoDisplay no_display;
  const std::string missing = dir_.sub("missing");
  struct Case {
    const char* name;
    std::string args;
    std::string expected;
  };
  // Argument errors come wrapped by the args helpers with the row name and key, while failures
  // from a row's body, such as locate_path's, come through as written.
  const Case cases[] = {
      {"platform_info", "{}", R"(ok {"sep":"/","os":"linux","version":")" + std::string(config::kVersion) + "\"}"},
      {"full_disk_access", "{}", "ok true"},
      {"cloud_offline", R"({"roots":["/",")" + missing + "\"]}", "ok [\"" + missing + "\"]"},
      {"cloud_offline", "{}", "fail " + args::missing_key_message("cloud_offline", "roots")},
      {"open_path", R"({"path":"-x"})", "fail " + args::invalid_arg_message("open_path", "path", "\"-x\" is not an absolute path")},
      {"open_path", R"({"path":")" + missing + "\"}", "ok null"},
      {"reveal_path", R"({"path":"a/b"})", "fail " + args::invalid_arg_message("reveal_path", "path", "\"a/b\" is not an absolute path")},
      {"locate_path", R"({"path":"  "})", "fail enter a folder path"},
      {"locate_path", R"({"path":" / "})", "fail that path isn't inside any scanned location"},
      {"locate_path", R"({"path":"/home"})", "fail that path isn't inside any scanned location"},
      {"pick_folder", "{}",
       "fail could not open the folder picker: no display (neither WAYLAND_DISPLAY nor DISPLAY is set)"},
  };
  for (const Case& c : cases) EXPECT_EQ(answer(c.name, c.args), c.expected) << c.name << " " << c.args;
  // Only the prefix is fixed: the rest of the settings message and the volume list after the root
  // entry depend on the machine.
  EXPECT_TRUE(answer("open_fda_settings").starts_with("fail could not open Settings: "));
  EXPECT_TRUE(answer("list_volumes").starts_with(R"(ok [{"root":"/","label":"/",)"));
}

}  // namespace
}  // namespace dispatch
