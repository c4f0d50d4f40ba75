#include "app/state/cache_save.h"

#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "app/reply/json.h"
#include "base/priority.h"
#include "base/stderr_log.h"
#include "core/persist/persist.h"

namespace state {

namespace {

// Keeps the outcome of a save of vol and tells the pages when it differs from the last one.
// Called as persist writes the file, so two saves of one volume are told in the order they wrote.
void note_outcome(const App& app, uint32_t vol, const std::string& root, std::optional<std::string> error) {
  {
    auto errors = app.state.cache_errors.lock();
    const auto known = errors->find(vol);
    if (!error && known == errors->end()) return;
    if (error && known != errors->end() && known->second == *error) return;
    if (error) (*errors)[vol] = *error;
    else errors->erase(known);
  }
  std::string payload;
  reply::Object(payload).field("vol", vol).field("root", root).field("error", error).close();
  app.events.emit("cache-save", std::move(payload));
}

}  // namespace

void save_index(const App& app, uint32_t vol) {
  auto indexes = app.state.indexes.lock_shared();
  const auto it = indexes->find(vol);
  if (it == indexes->end()) return;
  // The file's bytes are made under the lock (a reader's: listings go on meanwhile), so they show
  // one state of the index; the disk is written with the lock released, so that searches,
  // listings and live updates never wait for it (persist keeps the writes of one root in the
  // order their bytes were made).
  const persist::PreparedSave prepared = persist::prepare_save(it->second);
  indexes.unlock();
  persist::write_save(prepared, [&](const persist::SaveResult& saved) {
    if (saved.ok()) stderr_log::root_line(prepared.root, "index cached to disk");
    else stderr_log::root_line(prepared.root, "cache save failed: " + saved.error);
    note_outcome(app, vol, prepared.root, saved.ok() ? std::nullopt : std::optional(saved.error));
  });
}

void launch_detached(std::function<void()> task) { std::thread(std::move(task)).detach(); }

void save_index_async(const App& app, uint32_t vol, const ThreadLauncher& launch) {
  try {
    launch([app, vol] {
      // Below the pages' requests: a fresh scan's views come while the save makes its bytes.
      priority::lower_this_thread(priority::Level::kUtility);
      save_index(app, vol);
    });
  } catch (const std::system_error& e) {
    auto indexes = app.state.indexes.lock();
    if (const auto it = indexes->find(vol); it != indexes->end()) {
      stderr_log::root_line(it->second.root, std::string("cache save failed: ") + e.what());
      note_outcome(app, vol, it->second.root, std::string(e.what()));
    }
  }
}

}  // namespace state
