// What the scan and restore tests share: a state with a recording sink, the cache folder in a
// temporary place, the per-location lines, a fake event stream, and a controlled history.
//
// The threads that a scan or restore leaves running (live monitors, cache saves, tickers) use the
// state, so the fixture ends them before the state goes: it stops every monitor and waits for
// its end line, waits for the saves it started, and joins the tickers it launched.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "features/scan/journal_source.h"
#include "app/state/recording_sink.h"
#include "app/state/state_for_tests.h"
#include "core/persist/test_env.h"
#include "fake_stream.h"
#include "live_fixture.h"

namespace scan_testing {

bool eventually(const std::function<bool()>& done);

class ScanFixture : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { live_testing::use_private_settings(); }
  void TearDown() override;

  // A history whose identity is `identity` (none: no history) and whose current id is `now_id`,
  // followed through the fake stream.
  scan::JournalSource history(std::optional<uint64_t> identity, uint64_t now_id = 1000);

  // Launches on threads that join_threads() (and the fixture's end) joins.
  std::function<void(std::function<void()>)> joined_threads();
  void join_threads();

  std::string line(const std::string& root, const std::string& text) const { return "[" + root + "] " + text; }
  size_t emitted(const std::string& name) const;
  size_t count_suffix(const std::string& suffix) const;
  std::vector<std::string> payloads(const std::string& name) const;

  testing_support::DataHome home;
  live_testing::Lines lines;
  live_testing::FakeStreams streams;
  const std::unique_ptr<state::AppState> owned = state::AppStateForTests::make();
  state::AppState& state = *owned;
  testing_support::RecordingSink sink;
  state::App app{state, sink};
  size_t expected_saves = 0;  // cache saves the test started (a successful scan starts one)

 private:
  struct Threads {
    std::mutex mutex;
    std::vector<std::thread> started;
  };
  std::shared_ptr<Threads> threads_ = std::make_shared<Threads>();
};

}  // namespace scan_testing
