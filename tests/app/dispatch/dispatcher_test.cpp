/*
 * Tests the dispatcher, both through the real command table and through a small table of its own.
 * The fixture sends each named request with an `Answers` channel through
 * command_table::invoke_dispatcher, waits for the newly delivered answer, and formats it as "ok
 * <json>" or "fail <text>". The real-table tests check the names and kinds in the table, exact
 * name matching, that each command answers once, that argument rows are read before any body, the
 * answers of real bodies, and raw-byte payloads. A derived fixture uses its own table to show
 * async answer order, sync bodies running on the caller's thread, and exceptions becoming
 * failures.
 */
#include "app/state/state_for_tests.h"
#include "app/dispatch/dispatcher.h"

#include <gtest/gtest.h>

#include <memory>

#include <latch>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "answers.h"
#include "main/command_table/command_table.h"
#include "base/settings.h"
#include "app/state/index_set.h"
#include "app/state/recording_sink.h"
#include "core/persist/test_env.h"
#include "support/index_check.h"
#include "support/saved_env.h"

namespace dispatch {
namespace {

using nlohmann::json;
using testing::Answers;

class DispatcherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The settings store is process-wide, so excludes and keeper rules are cleared before every
    // test; BodiesThatExistAnswerForReal expects both to start empty.
    settings::set_excludes({});
    settings::set_keeper_rules({}, "");
  }

  bool send(const std::string& name, const char* args = "{}") {
    // Returns whether the dispatcher recognised the name. On false, no answer has been sent (see
    // NamesMatchExactly).
    return command_table::invoke_dispatcher(app_, runtime_, answers_.request(name, json::parse(args)));
  }

  // The one answer of one request: "ok <json>" or "fail <text>".
  std::string answer(const std::string& name, const char* args = "{}") {
    // Counting deliveries before sending lets wait_for block until this request's answer arrives.
    // back() is that answer only while no other request is still in flight.
    const std::size_t before = answers_.delivered().size();
    EXPECT_TRUE(send(name, args)) << name;
    const Answers::Delivery d = answers_.wait_for(before + 1).back();
    return (d.ok ? "ok " : "fail ") + d.body;
  }

  testing_support::DataHome home_;
  testing_support::CapturedLines lines_;
  std::unique_ptr<state::AppState> owned_state_ = state::AppStateForTests::make();
  state::AppState& state_ = *owned_state_;
  testing_support::RecordingSink events_;
  state::App app_{state_, events_};
  Answers answers_;
  Runtime runtime_{2};  // last: its tasks use everything above until it has joined them
};

TEST_F(DispatcherTest, TableHoldsEveryCommandWithItsKind) {
  using enum Kind;
  // Vector equality checks order and count as well as each name and kind, so adding, removing or
  // reordering a row breaks this test.
  const std::vector<std::pair<std::string, Kind>> expected = {
      {"scan_path", kAsync},    {"scan_drive", kAsync},      {"forget_volume", kSync},     {"has_caches", kSync},
      {"list_indexed", kSync},  {"search", kAsync},          {"quick_search", kAsync},     {"fetch_results", kAsync},
      {"sort_results", kAsync}, {"result_map", kAsync},      {"list_dir", kAsync},         {"list_subfolders", kAsync},
      {"dir_tree", kAsync},     {"top_files", kAsync},    {"set_space_gen", kSync},    {"find_empty_dirs", kAsync},  {"find_duplicates", kAsync},
      {"hash_paths", kAsync},   {"set_keeper_rules", kSync}, {"get_keeper_rules", kSync},  {"audit_folder", kAsync},
      {"audit_cancel", kSync},  {"content_search", kAsync},  {"content_cancel", kSync},    {"list_volumes", kSync},
      {"cloud_offline", kSync}, {"full_disk_access", kSync}, {"open_fda_settings", kSync}, {"platform_info", kSync},
      {"is_elevated", kSync},   {"helper_running", kSync},   {"relaunch_elevated", kSync}, {"helper_install", kAsync},
      {"reveal_path", kSync},   {"open_path", kSync},        {"pick_folder", kAsync},      {"locate_path", kSync},
      {"add_exclude", kSync},   {"remove_exclude", kSync},   {"list_excludes", kSync},     {"delete_paths", kAsync},
      {"restart_app", kSync},   {"quit_app", kSync},         {"hide_spotlight", kSync},    {"hot_key_status", kSync},
      {"check_update", kAsync}, {"install_update", kAsync},
  };
  std::vector<std::pair<std::string, Kind>> table;
  for (const Command& command : command_table::command_table()) table.emplace_back(command.name, command.kind);
  EXPECT_EQ(table, expected);
}

TEST_F(DispatcherTest, NamesMatchExactly) {
  // The near-misses cover leading and trailing spaces, case changes, a missing or extra last
  // letter, a hyphen, the empty name and a qualified name.
  for (const char* name : {"is_elevated ", " is_elevated", "Is_elevated", "IS_ELEVATED", "is_elevate", "is_elevatedd",
                           "is-elevated", "", "shell:window|is_visible"}) {
    request::Request request = answers_.request(name);
    const std::shared_ptr<request::Answer> channel = request.answer;
    // An unknown name returns false and leaves the channel unanswered.
    EXPECT_FALSE(command_table::invoke_dispatcher(app_, runtime_, std::move(request))) << '"' << name << '"';
    EXPECT_FALSE(channel->answered()) << '"' << name << '"';  // left for the bridge's not-found text
  }
  // The exact name reaches the same row, which shows that the failures above came from the name
  // alone.
  EXPECT_EQ(answer("is_elevated"), "ok true");
}

TEST_F(DispatcherTest, EveryCommandAnswersOnceFromItsRow) {
  const testing_support::NoDisplay no_display;  // pick_folder must answer, not wait for a person
  // restart_app and quit_app end the process they run in, and the update commands reach the
  // network and may restart it; their bodies have tests of their own.
  std::vector<Command> table;
  // Every remaining row is sent with an empty object as its payload.
  for (const Command& command : command_table::command_table())
    if (command.name != "restart_app" && command.name != "quit_app" && command.name != "check_update" &&
        command.name != "install_update")
      table.push_back(command);
  for (const Command& command : table) {
    request::Request request = answers_.request(std::string(command.name));
    const std::shared_ptr<request::Answer> channel = request.answer;
    ASSERT_TRUE(command_table::invoke_dispatcher(app_, runtime_, std::move(request))) << command.name;
    // A sync command has answered before invoke_dispatcher returns; an async one may not have
    // answered yet.
    if (command.kind == Kind::kSync) {
      EXPECT_TRUE(channel->answered()) << command.name;  // inside the call
    }
  }
  // Shutdown runs the tasks already queued, so every async answer has been delivered afterwards,
  // and delivered() needs no wait.
  runtime_.shutdown();  // every task has run
  std::multiset<std::string> answered;
  for (const Answers::Delivery& d : answers_.delivered()) {
    answered.insert(d.command);
    EXPECT_EQ(d.body.find("without an answer"), std::string::npos) << d.command;
  }
  // Equal totals plus a count of one per name mean that no command answered twice and none was
  // left without an answer.
  EXPECT_EQ(answered.size(), table.size());
  for (const Command& command : table) EXPECT_EQ(answered.count(std::string(command.name)), 1u) << command.name;
}

// True when the answer is one of the bridge's argument errors, so the body did not run.
bool argument_error(const std::string& answer) {
  // These prefixes match the start of missing_key_message and invalid_arg_message, whose wording
  // args_test pins.
  for (const char* start : {"fail missing required key ", "fail invalid args `"})
    if (answer.starts_with(start)) return true;
  return false;
}

TEST_F(DispatcherTest, RowsReadTheirArgumentsBeforeAnyBody) {
  struct Case {
    const char* name;
    const char* args;
    std::string expected;
  };
  const auto invalid = [](const char* name, const char* key, const std::string& why) {
    return "fail " + args::invalid_arg_message(name, key, why);
  };
  const std::string u64 = "an unsigned 64-bit integer";
  // Each case fails in the reader, except scan_drive with "D", which passes the Char check and
  // reaches a body that fails on this platform. In the dir_tree case, vol and depth are valid, so
  // the first missing required key is perNode.
  const Case cases[] = {
      {"fetch_results", R"({"offset":10.0,"count":50})",
       invalid("fetch_results", "offset", "invalid type: floating point `10.0`, expected " + u64)},
      {"fetch_results", R"({"offset":-1,"count":50})",
       invalid("fetch_results", "offset", "invalid value: integer `-1`, expected " + u64)},
      {"fetch_results", R"({"offset":0})", "fail " + args::missing_key_message("fetch_results", "count")},
      {"search", R"({"scope":[1]})", "fail " + args::missing_key_message("search", "query")},
      {"search", R"({"query":"x","scope":[1,"2"]})",
       invalid("search", "scope", "invalid type: string \"2\", expected an unsigned 32-bit integer at index 1")},
      {"forget_volume", R"({"vol":4294967296})",
       invalid("forget_volume", "vol", "invalid value: integer `4294967296`, expected an unsigned 32-bit integer")},
      {"scan_drive", R"({"drive":"DE"})",
       invalid("scan_drive", "drive", "invalid value: string \"DE\", expected a single character")},
      {"scan_drive", R"({"drive":"D"})", "fail drive-letter scans (D:) only exist on Windows"},
      {"dir_tree", R"({"vol":1,"depth":2})", "fail " + args::missing_key_message("dir_tree", "perNode")},
  };
  for (const Case& c : cases) EXPECT_EQ(answer(c.name, c.args), c.expected) << c.name << " " << c.args;

  // Absent optionals, null ones and keys no row lists reach the body.
  for (const auto& [name, args] : std::vector<std::pair<const char*, const char*>>{
           {"fetch_results", R"({"offset":0,"count":50})"},
           {"fetch_results", R"({"offset":0,"count":50,"useAlloc":null})"},
           {"search", R"({"query":"ext:pdf","scope":null,"extra":1})"},
           {"list_excludes", R"({"ignored":true})"}}) {
    // Only the absence of an argument error is checked, since body results depend on the state.
    EXPECT_FALSE(argument_error(answer(name, args))) << name << " " << args;
  }
}

// Each command's argument row: keys in extraction order, the type each key is read as, and
// whether it may be absent.
struct Arg {
  const char* key;
  // The type text that follows "expected " in the reader's invalid-type messages.
  const char* expected;  // the type as the reader's descriptions name it
  bool required;
};

const char* const kText = "a string";
const char* const kChar = "a single character";
const char* const kBool = "a boolean";
const char* const kU32 = "an unsigned 32-bit integer";
const char* const kU64 = "an unsigned 64-bit integer";
const char* const kTexts = "a list of strings";
const char* const kU32s = "a list of unsigned 32-bit integers";
// Paths are strings too, but only absolute ones are valid values.
const char kPath[] = "a string";
const char kPaths[] = "a list of strings";
const char* const kObjects = "a list of objects";

// Only commands that take arguments are listed, each with its keys in the order the reader takes
// them.
const std::vector<std::pair<std::string, std::vector<Arg>>> kRowsWithArguments = {
    {"scan_path", {{"path", kText, true}}},
    {"scan_drive", {{"drive", kChar, true}}},
    {"forget_volume", {{"vol", kU32, true}}},
    {"search",
     {{"query", kText, true}, {"includeSystem", kBool, false}, {"useAlloc", kBool, false}, {"scope", kU32s, false}}},
    {"quick_search", {{"query", kText, true}, {"limit", kU64, false}}},
    {"fetch_results", {{"offset", kU64, true}, {"count", kU64, true}, {"useAlloc", kBool, false}}},
    {"sort_results", {{"key", kText, true}, {"desc", kBool, true}, {"useAlloc", kBool, false}}},
    {"list_dir",
     {{"vol", kU32, true}, {"frn", kU64, false}, {"olderDays", kU32, false}, {"youngerDays", kU32, false},
      {"minBytes", kU64, false}, {"byAge", kBool, false}, {"gen", kU64, false}}},
    {"list_subfolders", {{"vol", kU32, true}, {"frn", kU64, false}}},
    {"dir_tree",
     {{"vol", kU32, true}, {"frn", kU64, false}, {"depth", kU64, true}, {"perNode", kU64, true},
      {"olderDays", kU32, false}, {"youngerDays", kU32, false}, {"minBytes", kU64, false}, {"byAge", kBool, false},
      {"gen", kU64, false}}},
    {"top_files", {{"vol", kU32, true}, {"count", kU64, true}}},
    {"set_space_gen", {{"gen", kU64, true}}},
    {"find_empty_dirs", {{"path", kPath, true}}},
    {"find_duplicates", {{"includeSystem", kBool, false}, {"minBytes", kU64, false}, {"scope", kU32s, false}}},
    {"hash_paths", {{"paths", kPaths, true}}},
    {"set_keeper_rules", {{"priority", kTexts, true}, {"tiebreak", kText, true}}},
    {"audit_folder", {{"path", kPath, true}, {"ignoreDotfiles", kBool, true}}},
    {"content_search", {{"text", kText, true}, {"caseSensitive", kBool, true}}},
    {"cloud_offline", {{"roots", kPaths, true}}},
    {"reveal_path", {{"path", kPath, true}}},
    {"open_path", {{"path", kPath, true}}},
    {"locate_path", {{"path", kText, true}}},
    {"add_exclude", {{"term", kText, true}}},
    {"remove_exclude", {{"term", kText, true}}},
    {"delete_paths", {{"paths", kPaths, true}, {"checks", kObjects, false}}},
};

// A value each type accepts.
json valid_value(const char* expected) {
  // These are pointer comparisons, so only the constants above match, and never equal text at
  // another address.
  if (expected == kText) return "";
  if (expected == kPath) return "/";
  if (expected == kChar) return "D";
  if (expected == kBool) return false;
  if (expected == kU32 || expected == kU64) return 0;
  // Every remaining type is a list (kTexts, kU32s, kPaths, kObjects), and an empty array is a
  // valid value for each of them.
  return json::array();
}

// The first `count` arguments of the row with accepted values.
json valid_prefix(const std::vector<Arg>& row, size_t count) {
  json object = json::object();
  // For example, dir_tree with count 2 gives {"vol":0,"frn":0}.
  for (size_t i = 0; i < count; ++i) object[row[i].key] = valid_value(row[i].expected);
  return object;
}

// Every argument is tried with a value no type accepts, and left out, after valid values for
// the arguments before it: the error names each key in row order with its type, and a missing
// key fails exactly when it is required. None of these requests reaches a body.
TEST_F(DispatcherTest, EveryRowReadsItsKeysInOrderWithTheirTypes) {
  std::set<std::string_view> names;
  for (const Command& command : command_table::command_table()) names.insert(command.name);
  for (const auto& [name, row] : kRowsWithArguments) {
    // Fails if a row here names a command that is not in the real table.
    ASSERT_EQ(names.count(name), 1u) << name;
    for (size_t i = 0; i < row.size(); ++i) {
      json wrong = valid_prefix(row, i);
      // No type accepts an object, so the error text is always "invalid type: an object, expected
      // <type>" for the key being tested.
      wrong[row[i].key] = json::object();
      EXPECT_EQ(answer(name, wrong.dump().c_str()),
                "fail " + args::invalid_arg_message(name, row[i].key,
                                                    std::string("invalid type: an object, expected ") + row[i].expected))
          << name << " " << row[i].key;

      // Key i is left out. If a key follows it, that key is set to an object: when key i is
      // optional, the reader skips it and fails at key i+1, so the request still never reaches a
      // body.
      json missing = valid_prefix(row, i);
      if (i + 1 < row.size()) missing[row[i + 1].key] = json::object();
      const std::string reply = answer(name, missing.dump().c_str());
      // When the last key is optional, nothing follows it, and its reply is not checked.
      if (row[i].required) {
        EXPECT_EQ(reply, "fail " + args::missing_key_message(name, row[i].key)) << name << " " << row[i].key;
      } else if (i + 1 < row.size()) {
        // With an empty reason the helper yields the message up to the reason, so starts_with
        // checks the key and command but not the type.
        EXPECT_TRUE(reply.starts_with("fail " + args::invalid_arg_message(name, row[i + 1].key, "")))
            << name << " " << row[i].key << ": " << reply;
      }
    }
  }
}

TEST_F(DispatcherTest, BodiesThatExistAnswerForReal) {
  struct Case {
    const char* name;
    const char* args;
    const char* expected;
  };
  // The cases run in order and share state. set_keeper_rules changes what the second
  // get_keeper_rules returns. add_exclude returns the term without its padding and trailing slash,
  // and remove_exclude then returns the emptied list.
  const Case cases[] = {
      {"is_elevated", "{}", "ok true"},
      {"helper_running", "{}", "ok false"},
      {"relaunch_elevated", "{}", "fail elevation is a Windows concept — macOS uses Full Disk Access instead"},
      {"helper_install", "{}", "fail the helper service is Windows-only"},
      {"has_caches", "{}", "ok false"},
      {"list_indexed", "{}", "ok []"},
      {"forget_volume", R"({"vol":3})", "fail volume not found"},
      {"list_excludes", "{}", "ok []"},
      {"get_keeper_rules", "{}", R"(ok [[],""])"},
      {"set_keeper_rules", R"({"priority":["/a"],"tiebreak":"newest"})", "ok null"},
      {"get_keeper_rules", "{}", R"(ok [["/a"],"newest"])"},
      {"add_exclude", R"({"term":" /Tmp/X/ "})", R"(ok ["/Tmp/X"])"},
      {"remove_exclude", R"({"term":"/Tmp/X"})", "ok []"},
      {"set_space_gen", R"({"gen":7})", "ok 7"},
      {"audit_cancel", "{}", "ok null"},
      {"content_cancel", "{}", "ok null"},
  };
  for (const Case& c : cases) EXPECT_EQ(answer(c.name, c.args), c.expected) << c.name;
  // set_space_gen stores its value in the shared state, and not only in its answer.
  EXPECT_EQ(state_.space_gen.load(), 7u);
}

TEST_F(DispatcherTest, ForgetVolumeOutOfRangeForgetsNothing) {
  // Installs one index so that there is a real volume to forget.
  const uint32_t vol = state::install_index(state_, testing_support::IndexBuilder().build("/data")).vol;
  // 4294967296 fails in the U32 reader before the body runs, so the index stays. rfind with
  // position 0 tests for a prefix.
  EXPECT_EQ(answer("forget_volume", R"({"vol":4294967296})").rfind("fail invalid args `vol`", 0), 0u);
  EXPECT_EQ(state_.indexes.lock()->size(), 1u);
  EXPECT_EQ(answer("forget_volume", ("{\"vol\":" + std::to_string(vol) + "}").c_str()), "ok null");
  EXPECT_TRUE(state_.indexes.lock()->empty());
}

TEST_F(DispatcherTest, RawBytesReachOnlyCommandsWithArguments) {
  const auto send_bytes = [&](const std::string& name) {
    const std::size_t before = answers_.delivered().size();
    EXPECT_TRUE(command_table::invoke_dispatcher(app_, runtime_, answers_.request(name, request::RawBytes{"\xff"})));
    const Answers::Delivery d = answers_.wait_for(before + 1).back();
    return (d.ok ? "ok " : "fail ") + d.body;
  };
  // is_elevated has no arguments, so the raw bytes are never read.
  EXPECT_EQ(send_bytes("is_elevated"), "ok true");
  EXPECT_EQ(send_bytes("forget_volume"), "fail " + args::raw_bytes_message("forget_volume"));
  // find_duplicates has only optional arguments, yet raw bytes still fail at its first one.
  EXPECT_EQ(send_bytes("find_duplicates"), "fail " + args::raw_bytes_message("find_duplicates"));
}

// A test table: a slow command that waits until released, a quick one, and bodies that throw.
class DispatchTestTableTest : public DispatcherTest {
 protected:
  // If a test never released the latch, the slow task would wait forever and shutdown would never
  // return. try_wait guards the count_down, because counting a std::latch below zero is undefined.
  ~DispatchTestTableTest() override {
    if (!release_slow_.try_wait()) release_slow_.count_down();
    // Shutdown must come before the members are destroyed, because the bodies capture `this`.
    runtime_.shutdown();  // before the latch and the table go
  }

  // Calls dispatch with the fixture's own table instead of the real one.
  bool send_to(const std::string& name) { return dispatch(table_, app_, runtime_, answers_.request(name)); }

  std::latch release_slow_{1};
  std::thread::id sync_thread_;
  // These routes take no specs, so every payload reaches the body.
  const std::vector<Command> table_ = {
      {"slow", Kind::kAsync, route([this](const Context&) {
         release_slow_.wait();
         return reply::Answer::json("\"slow\"");
       })},
      {"quick", Kind::kAsync, route([](const Context&) { return reply::Answer::json("\"quick\""); })},
      {"here", Kind::kSync, route([this](const Context&) {
         sync_thread_ = std::this_thread::get_id();
         return reply::Answer::null();
       })},
      {"throws_sync", Kind::kSync, route([](const Context&) -> reply::Answer { throw std::runtime_error("boom"); })},
      {"throws_async", Kind::kAsync,
       route([](const Context&) -> reply::Answer { throw std::runtime_error("async boom"); })},
  };
};

// The runtime has two workers, so quick can run while slow holds the other.
TEST_F(DispatchTestTableTest, SlowAsyncCommandAnswersAfterALaterQuickOne) {
  ASSERT_TRUE(send_to("slow"));
  ASSERT_TRUE(send_to("quick"));
  // Slow cannot answer before the latch is released, so the first delivery can only come from
  // quick.
  const auto first = answers_.wait_for(1);
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].command, "quick");
  release_slow_.count_down();
  const auto both = answers_.wait_for(2);
  EXPECT_EQ(both[1].command, "slow");
  EXPECT_EQ(both[1].body, "\"slow\"");
}

// "here" answers first, inside its call, so throws_sync is delivery 1 and throws_async delivery 2.
// Each failure body is the exception's what() text.
TEST_F(DispatchTestTableTest, SyncRunsOnTheCallersThreadAndThrowsBecomeFailures) {
  ASSERT_TRUE(send_to("here"));
  EXPECT_EQ(sync_thread_, std::this_thread::get_id());
  ASSERT_TRUE(send_to("throws_sync"));
  ASSERT_TRUE(send_to("throws_async"));
  const auto all = answers_.wait_for(3);
  EXPECT_EQ(all[1].body, "boom");
  EXPECT_FALSE(all[1].ok);
  EXPECT_EQ(all[2].body, "async boom");
  EXPECT_FALSE(all[2].ok);
}

}  // namespace
}  // namespace dispatch
