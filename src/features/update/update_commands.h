// The pages' two update commands, `check_update` and `install_update`, over the self-update
// facility (update_client.h), with their lines in the diagnostic log.
//
// install_update asks the feed again (an earlier check is never reused). Once the whole package
// has arrived, and before it is verified and installed, every installed index is written to its
// cache file under `indexes` and the shutdown lock is taken, so that the restarted version finds
// current caches and waits for this process to end; a failure after that leaves both as they
// are and the application running. Only one installation runs at a time: a second call while
// one is under way is refused, so that two installations never race to replace the program and
// start two successors.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "app/reply/answer.h"
#include "app/state/app_state.h"
#include "features/update/update_client.h"

namespace update {

// The reply of check_update when a newer version exists.
struct UpdateInfo {
  std::string version;
  std::string current;
  std::string notes;                // "" when the feed has none
  std::optional<std::string> date;  // date_text of the release, null when the feed has none
};
void append_json(std::string& out, const UpdateInfo& info);

// Makes the client from the update settings, or fails with the error's text.
using MakeClient = std::function<std::variant<UpdateClient, std::string>()>;

// What install_update needs of the application besides the client.
struct InstallHooks {
  std::function<void()> mark_shutting_down;
  std::function<int64_t()> now_millis;  // monotonic
  // Starts the installed program afresh and ends this process; the error text when it cannot.
  std::function<std::optional<std::string>(const std::filesystem::path& program)> restart;
};

// The reply when an update is offered, null when the running version is the newest, or the
// error: a feed without a package for this platform is answered with the message naming
// config::kDownloadSite.
reply::Answer check_update(const MakeClient& make);

// Installs the newer version and restarts (answering null: the process is ending), or fails with
// the facility's error, "no update available", or "an update is already being installed".
reply::Answer install_update(state::AppState& state, const MakeClient& make, const InstallHooks& hooks);

}  // namespace update
