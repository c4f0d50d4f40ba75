#include "app/state/cache_save.h"

#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "base/stderr_log.h"
#include "core/persist/persist.h"

namespace state {

void save_index(AppState& state, uint32_t vol) {
  auto indexes = state.indexes.lock();
  const auto it = indexes->find(vol);
  if (it == indexes->end()) return;
  const mft::VolumeIndex& index = it->second;
  const persist::SaveResult saved = persist::save(index);
  if (saved.ok()) stderr_log::root_line(index.root, "index cached to disk");
  else stderr_log::root_line(index.root, "cache save failed: " + saved.error);
}

void launch_detached(std::function<void()> task) { std::thread(std::move(task)).detach(); }

void save_index_async(const App& app, uint32_t vol, const ThreadLauncher& launch) {
  AppState& state = app.state;
  try {
    launch([&state, vol] { save_index(state, vol); });
  } catch (const std::system_error& e) {
    auto indexes = state.indexes.lock();
    if (const auto it = indexes->find(vol); it != indexes->end())
      stderr_log::root_line(it->second.root, std::string("cache save failed: ") + e.what());
  }
}

}  // namespace state
