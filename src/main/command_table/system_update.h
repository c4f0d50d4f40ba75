// The updater as the running program uses it (kept beside the command table, which is its only
// user, so that the updater itself needs nothing of the application above it): curl, this build's update settings, this
// machine's architecture, this program's own file, the shutdown lock of the exit sequence and
// the restart path of restart_app (the successor is started without a process id to wait for:
// it waits for the shutdown lock only).
#pragma once

#include <string>
#include <variant>

#include "features/update/update_commands.h"

namespace command_table {

// The client for config::updater_config(); fails when the program's file cannot be found or the
// settings cannot make a client.
std::variant<update::UpdateClient, std::string> system_update_client();

update::InstallHooks system_install_hooks();

}  // namespace command_table
