#include "main/command_table/system_update.h"

#include "app/config/app_context.h"
#include "main/entry/exit_sequence.h"
#include "main/entry/restart_command.h"
#include "features/update/addresses.h"
#include "features/update/curl_http.h"

namespace update {

std::variant<UpdateClient, std::string> system_update_client() {
  auto program = dispatch::system_relauncher().program_path();
  if (program.index() == 1) return std::get<1>(program);
  return UpdateClient::make(config::updater_config(), ClientSetup{curl_http_client(), std::string(config::kVersion),
                                                                  std::string(kFeedTarget), machine_arch(),
                                                                  std::get<0>(program)});
}

InstallHooks system_install_hooks() {
  return InstallHooks{
      .mark_shutting_down = entry::mark_shutting_down,
      .now_millis = entry::monotonic_millis,
      .restart = [](const std::filesystem::path& program) -> std::optional<std::string> {
        const dispatch::Relauncher relauncher = dispatch::system_relauncher();
        if (auto error = relauncher.spawn(program.string(), {})) return "could not relaunch: " + *error;
        relauncher.request_exit();
        return std::nullopt;
      },
  };
}

}  // namespace update
