// Commands sent to a ServedApp as the page sends them, for end-to-end tests that read replies.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "support/served_app.h"

namespace testing_support {

// The parsed reply of `command`; a failed command fails the test and gives null.
inline nlohmann::json call_json(ServedApp& app, const std::string& command, const nlohmann::json& args) {
  const ServedApp::Reply reply = app.invoke(command, args.dump());
  EXPECT_EQ(reply.status, 200) << command << ": " << reply.body;
  return reply.status == 200 ? nlohmann::json::parse(reply.body) : nlohmann::json();
}

// A file of `bytes` bytes at `path`.
inline void write_bytes(const std::string& path, size_t bytes) { std::ofstream(path) << std::string(bytes, 'x'); }

}  // namespace testing_support
