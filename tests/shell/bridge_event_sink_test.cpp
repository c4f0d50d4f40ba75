/*
 * Checks that an event emitted through the back end's EventSink interface, via BridgeEventSink,
 * reaches a subscribed page's queue as one framed event.
 */
#include "shell/bridge_event_sink.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace shell {
namespace {

TEST(ShellBridgeEventSinkTest, BackEndEventsReachThePages) {
  Bridge bridge({});
  BridgeEventSink adapter(bridge);
  state::EventSink& sink = adapter;
  auto page = bridge.subscribe();
  sink.emit("rescan-needed", R"({"root":"/data","vol":3})");
  std::string out;
  // A zero wait is enough, because the frame is already queued when emit returns.
  ASSERT_TRUE(page->take(std::stop_token(), std::chrono::milliseconds(0), out));
  EXPECT_EQ(out, "event: rescan-needed\ndata: {\"root\":\"/data\",\"vol\":3}\n\n");
}

}  // namespace
}  // namespace shell
