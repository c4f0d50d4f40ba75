/*
 * Tests the bridge's two directions. A request goes through invoke, which checks some commands
 * against a grant table for the calling window and then runs the handler; a false return or a
 * throw fails the request. Each answer channel delivers one outcome: the first, or a failure
 * naming the command when it is dropped unanswered. emit frames an event for every open EventQueue
 * and closes any that is full.
 */
#include "shell/bridge.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace shell {
namespace {

using namespace std::chrono_literals;

// Records what an answer channel delivered.
struct Delivered {
  std::vector<request::Outcome> outcomes;
  // Channels report into this object even when they are destroyed unanswered, so a Delivered must
  // outlive every channel it made.
  std::shared_ptr<request::Answer> channel(const std::string& command) {
    return std::make_shared<request::Answer>(command, [this](request::Outcome o) { outcomes.push_back(std::move(o)); });
  }
};

// The request has empty JSON arguments, and its answer reports under the command's own name.
request::Request request(const std::string& name, Delivered& delivered, const std::string& window = "main") {
  return request::Request{name, nlohmann::json::object(), window, delivered.channel(name)};
}

constexpr config::ShellGrant kGrants[] = {
    {"shell:window|is_visible", config::kBothWindows},
    {"shell:menu|popup", config::kMainWindow},
};

TEST(ShellAnswerTest, OnlyTheFirstAnswerIsDelivered) {
  Delivered delivered;
  {
    // The inner scope destroys the answered channel before the count is read, showing that
    // destruction adds no second outcome.
    auto answer = delivered.channel("search");
    answer->ok("[1]");
    answer->fail("late");
    answer->ok("[2]");
    EXPECT_TRUE(answer->answered());
  }
  ASSERT_EQ(delivered.outcomes.size(), 1u);
  EXPECT_TRUE(delivered.outcomes[0].ok);
  EXPECT_EQ(delivered.outcomes[0].body, "[1]");
}

TEST(ShellAnswerTest, DroppedChannelFailsNamingTheCommand) {
  Delivered delivered;
  delivered.channel("scan_path");  // destroyed at once, unanswered
  ASSERT_EQ(delivered.outcomes.size(), 1u);
  EXPECT_FALSE(delivered.outcomes[0].ok);
  EXPECT_EQ(delivered.outcomes[0].body, "command scan_path ended without an answer");
}

TEST(ShellBridgeTest, RoutesByHandlerResultAndPermissionTable) {
  struct Case {
    const char* name;
    const char* window;
    bool handler_knows;
    bool handler_runs;
    bool ok;
    const char* body;
  };
  // The shell: cases are checked against kGrants for the window before the handler runs. hide,
  // absent from the table, and popup from spotlight fail as not allowed without a run, and an
  // empty window matches no grant. is_visible from spotlight passes the table, then fails as not
  // found.
  const Case cases[] = {
      {"platform_info", "main", true, true, true, "null"},
      {"platform_info", "", true, true, true, "null"},  // own commands need no grant
      {"Platform_info", "main", false, true, false, "command Platform_info not found"},
      {"shell:window|is_visible", "spotlight", false, true, false,
       "command shell:window|is_visible not found"},
      {"shell:menu|popup", "main", true, true, true, "null"},
      {"shell:menu|popup", "spotlight", true, false, false, "command shell:menu|popup not allowed"},
      {"shell:window|hide", "main", true, false, false, "command shell:window|hide not allowed"},
      {"shell:window|is_visible", "", true, false, false,
       "command shell:window|is_visible not allowed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " from '" + c.window + "'");
    Bridge bridge(kGrants);
    int runs = 0;
    bridge.set_handler([&](request::Request r) {
      ++runs;
      // Returning false without answering leaves the bridge to fail the command as not found.
      if (c.handler_knows) r.answer->ok("null");
      return c.handler_knows;
    });
    Delivered delivered;
    bridge.invoke(request(c.name, delivered, c.window));
    EXPECT_EQ(runs, c.handler_runs ? 1 : 0);
    ASSERT_EQ(delivered.outcomes.size(), 1u);
    EXPECT_EQ(delivered.outcomes[0].ok, c.ok);
    EXPECT_EQ(delivered.outcomes[0].body, c.body);
  }
}

TEST(ShellBridgeTest, HandlerExceptionFailsTheRequestOnce) {
  Bridge bridge(kGrants);
  bridge.set_handler([](request::Request) -> bool { throw std::runtime_error("reply could not be written"); });
  Delivered delivered;
  // The throw's message becomes the body, and the unanswered channel adds no second failure.
  bridge.invoke(request("search", delivered));
  ASSERT_EQ(delivered.outcomes.size(), 1u);
  EXPECT_EQ(delivered.outcomes[0].body, "reply could not be written");
}

TEST(ShellBridgeTest, AsyncAnswerArrivesAfterInvokeReturns) {
  Bridge bridge(kGrants);
  std::optional<request::Request> held;
  bridge.set_handler([&](request::Request r) {
    held.emplace(std::move(r));
    return true;
  });
  Delivered delivered;
  bridge.invoke(request("content_search", delivered));
  // The handler kept the request, so its answer is still open here.
  EXPECT_TRUE(delivered.outcomes.empty());
  held->answer->ok(R"({"total":3})");
  held.reset();
  ASSERT_EQ(delivered.outcomes.size(), 1u);
  EXPECT_EQ(delivered.outcomes[0].body, R"({"total":3})");
}

TEST(ShellBridgeTest, EmitReachesEveryOpenQueue) {
  Bridge bridge(kGrants);
  std::array queues{bridge.subscribe(), bridge.subscribe()};
  auto gone = bridge.subscribe();
  // A dropped queue is no longer counted, and emit reaches only the two that are left.
  gone.reset();
  EXPECT_EQ(bridge.subscribers(), 2u);
  bridge.emit("scan-progress", R"({"pct":5})");
  for (auto& queue : queues) {
    std::string out;
    ASSERT_TRUE(queue->take(std::stop_token(), 0ms, out));
    EXPECT_EQ(out, "event: scan-progress\ndata: {\"pct\":5}\n\n");
  }
}

TEST(ShellBridgeTest, SlowPageLosesItsStreamNotTheEmitter) {
  Bridge bridge(kGrants);
  auto slow = bridge.subscribe();
  auto reading = bridge.subscribe();
  std::string out;
  // This makes kEventQueueCapacity + 1 emits, five for a capacity of 4. `reading` drains each one
  // and `slow` drains none, so slow overflows on the last.
  for (size_t i = 0; i <= Bridge::kEventQueueCapacity; ++i) {
    bridge.emit("hash-progress", R"({"mb":1})");
    ASSERT_TRUE(reading->take(std::stop_token(), 0ms, out));
  }
  // The full queue is closed and dropped, while `reading` still got every emit.
  EXPECT_TRUE(slow->closed());
  EXPECT_FALSE(slow->take(std::stop_token(), 0ms, out));
  EXPECT_EQ(bridge.subscribers(), 1u);
}

TEST(ShellEventFrameTest, OneDataLinePerPayloadLine) {
  struct Case {
    const char* payload;
    const char* frame;
  };
  const Case cases[] = {
      {R"({"root":"/","vol":1})", "event: e\ndata: {\"root\":\"/\",\"vol\":1}\n\n"},
      {"", "event: e\ndata: null\n\n"},
      {"null", "event: e\ndata: null\n\n"},
      {"{\n\"a\": 1\n}", "event: e\ndata: {\ndata: \"a\": 1\ndata: }\n\n"},
  };
  // An empty payload is framed as null, just like "null", and a three-line payload gives three
  // data lines.
  for (const Case& c : cases) EXPECT_EQ(event_frame("e", c.payload), c.frame) << c.payload;
}

TEST(ShellEventQueueTest, StopEndsAWaitingTake) {
  EventQueue queue(4);
  std::stop_source stop;
  // The stop comes before take is called, so take must return false with no event.
  stop.request_stop();
  std::string out;
  EXPECT_FALSE(queue.take(stop.get_token(), 10s, out));
}

}  // namespace
}  // namespace shell
