// Runs one row of the command table on the calling thread against an installed test state, for
// the tests that check how a row binds the page's arguments to its body.
#pragma once

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string_view>

#include "main/command_table/command_table.h"
#include "app/state/recording_sink.h"
#include "installed_state.h"

namespace testing_support {

class CommandRows : public InstalledState {
 protected:
  // The row's answer to these arguments (a JSON object text).
  reply::Answer run(std::string_view name, const char* args) {
    const auto table = command_table::command_table();
    const auto row =
        std::find_if(table.begin(), table.end(), [&](const dispatch::Command& c) { return c.name == name; });
    const dispatch::Context context{app_, runtime_, name};
    return row->run(context, request::Payload(nlohmann::json::parse(args)));
  }

  RecordingSink events_;
  state::App app_{state_, events_};
  dispatch::Runtime runtime_{1};
};

}  // namespace testing_support
