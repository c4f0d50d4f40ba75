/*
 * Carries out the check and install commands and turns their results into replies. check_update
 * builds a client through MakeClient and maps its Checked into an error, a null (up to date) or
 * the update's details. install_update first claims the single installation slot, then
 * install_checked checks the feed again and downloads. When the download completes it saves every
 * cache and marks shutdown, then installs and asks the hooks to restart the program.
 */
#include "features/update/update_commands.h"

#include <atomic>

#include "base/applog.h"
#include "app/config/app_context.h"
#include "core/persist/persist.h"

namespace update {
namespace {

using reply::Answer;

// Shown instead of any check error that mentions "platforms".
std::string no_platform_message() {
  return "automatic updates for this platform aren't switched on yet — the newest version is always at " +
         std::string(config::kDownloadSite);
}

// The completed-download step: every cache written under `indexes`, then the shutdown lock.
void save_before_install(state::AppState& state, const InstallHooks& hooks) {
  applog::applog("install: download complete - saving caches before installer runs");
  // The start time is taken only to log how long saving took.
  const int64_t start = hooks.now_millis();
  {
    // The locked indexes are kept only inside the braces, so the lock is released before shutdown
    // is marked.
    auto indexes = state.indexes.lock();
    for (const auto& [vol, index] : *indexes) {
      const persist::SaveResult saved = persist::save(index);
      // A failed save is logged and does not stop the installation.
      if (!saved.ok()) applog::applog("install: [" + index.root + "] cache save FAILED: " + saved.error);
    }
  }
  hooks.mark_shutting_down();
  applog::applog("install: caches saved in " + std::to_string(hooks.now_millis() - start) +
                 " ms + shutdown marked - handing over to installer");
}

// Holds the one installation under way for its lifetime; `claimed` is false for a second one.
class InstallClaim {
 public:
  // exchange returns the earlier value, so only the caller that finds false claims the slot.
  InstallClaim() : claimed(!running().exchange(true)) {}
  ~InstallClaim() {
    // Only the holder clears the flag; a refused second claim leaves it set.
    if (claimed) running() = false;
  }
  InstallClaim(const InstallClaim&) = delete;
  InstallClaim& operator=(const InstallClaim&) = delete;

  const bool claimed;

 private:

  static std::atomic<bool>& running() {
    // The static local is one flag for the whole process.
    static std::atomic<bool> flag{false};
    return flag;
  }
};

Answer install_checked(state::AppState& state, const UpdateClient& client, const InstallHooks& hooks) {
  applog::applog("install: re-checking feed");
  // The feed is asked again, so the install acts on its current answer rather than on one shown
  // earlier.
  const Checked checked = client.check();
  if (checked.error) {
    applog::applog("install: feed check failed: " + *checked.error);
    return Answer::failure(*checked.error);
  }
  if (!checked.update) return Answer::failure("no update available");
  const Update& update = *checked.update;
  applog::applog("install: downloading v" + update.version + " (current v" + update.current + ")");
  const std::optional<std::string> failed = client.download_and_install(
      update, [](size_t, std::optional<uint64_t>) {}, [&] { save_before_install(state, hooks); });
  if (failed) {
    applog::applog("install: download/install failed: " + *failed);
    return Answer::failure(*failed);
  }
  applog::applog("install: download-and-install returned - restarting the application");
  hooks.mark_shutting_down();
  // The restart is given the path of the program file that was just replaced.
  if (auto error = hooks.restart(client.program())) return Answer::failure(*error);
  return Answer::null();
}

}  // namespace

void append_json(std::string& out, const UpdateInfo& info) {
  reply::Object(out)
      .field("version", info.version)
      .field("current", info.current)
      .field("notes", info.notes)
      .field("date", info.date)
      .close();
}

Answer check_update(const MakeClient& make) {
  auto client = make();
  if (const std::string* error = std::get_if<std::string>(&client)) return Answer::failure(*error);
  const Checked checked = std::get<UpdateClient>(client).check();
  if (checked.error) {
    // Any error containing "platforms" is replaced by the download-site message.
    if (checked.error->find("platforms") != std::string::npos) return Answer::failure(no_platform_message());
    return Answer::failure(*checked.error);
  }
  if (!checked.update) {
    applog::applog("check: up to date");
    return Answer::null();
  }
  const Update& update = *checked.update;
  applog::applog("check: v" + update.version + " available (running v" + update.current + ")");
  std::optional<std::string> date;
  // The date is formatted only when the feed gave one; missing notes become "".
  if (update.date) date = date_text(*update.date);
  return Answer::of(UpdateInfo{update.version, update.current, update.notes.value_or(""), std::move(date)});
}

Answer install_update(state::AppState& state, const MakeClient& make, const InstallHooks& hooks) {
  // The claim is made before the client is built, so a second concurrent call fails at once; it is
  // released when this call returns.
  const InstallClaim claim;
  if (!claim.claimed) return Answer::failure("an update is already being installed");
  auto client = make();
  if (const std::string* error = std::get_if<std::string>(&client)) return Answer::failure(*error);
  return install_checked(state, std::get<UpdateClient>(client), hooks);
}

}  // namespace update
