#include "features/platform/main_thread_chooser.h"

#include <future>
#include <memory>

namespace platform {

ChooserOutcome MainThreadChooser::choose(std::string_view prompt) {
  auto answer = std::make_shared<std::promise<std::string>>();
  std::future<std::string> chosen = answer->get_future();
  // The job, then the open dialog, hold the only sending end: a job dropped unrun breaks it.
  const bool posted = main_thread_.post([this, prompt = std::string(prompt), answer = std::move(answer)] {
    dialogs_.open(prompt, [answer](std::string folder) { answer->set_value(std::move(folder)); });
  });
  if (!posted) return {std::string(kChooserEnded), ""};
  try {
    return {std::nullopt, chosen.get()};
  } catch (const std::future_error&) {
    return {std::string(kChooserEnded), ""};
  }
}

}  // namespace platform
