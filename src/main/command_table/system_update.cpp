/*
 * Adapts the updater to this running program: a client built from the updater settings, curl, this
 * build's version, the feed target, the machine's architecture and the program's own path, and
 * install hooks made of the exit sequence's shutdown lock and clock plus a restart through the
 * system relauncher.
 */
#include "main/command_table/system_update.h"

#include "app/config/app_context.h"
#include "main/quit/exit_sequence.h"
#include "main/quit/restart_command.h"
#include "features/update/addresses.h"
#include "features/update/curl_http.h"

namespace command_table {

std::variant<update::UpdateClient, std::string> system_update_client() {
  auto program = quit::system_relauncher().program_path();
  if (program.index() == 1) return std::get<1>(program);
  return update::UpdateClient::make(
      config::updater_config(),
      update::ClientSetup{update::curl_http_client(), std::string(config::kVersion), std::string(update::kFeedTarget),
                          update::machine_arch(), std::get<0>(program)});
}

update::InstallHooks system_install_hooks() {
  return update::InstallHooks{
      .mark_shutting_down = quit::mark_shutting_down,
      .now_millis = quit::monotonic_millis,
      .restart = [](const std::filesystem::path& program) -> std::optional<std::string> {
        const quit::Relauncher relauncher = quit::system_relauncher();
        // Exit is requested only after the spawn succeeded; a failed spawn returns its message
        // prefixed, and no exit is requested.
        if (auto error = relauncher.spawn(program.string(), {})) return "could not relaunch: " + *error;
        relauncher.request_exit();
        return std::nullopt;
      },
  };
}

}  // namespace command_table
