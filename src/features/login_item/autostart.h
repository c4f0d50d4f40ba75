// The login item as an XDG autostart entry of one program, and where autostart entries live.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "features/login_item/login_item.h"
#include "base/platform.h"

namespace login_item {

inline constexpr std::string_view kEntryName = "com.brambleway.seekwell.desktop";

// $XDG_CONFIG_HOME/autostart when XDG_CONFIG_HOME is an absolute path, else HOME/.config/autostart
// when HOME is one, else none. Nothing is created.
std::optional<std::filesystem::path> autostart_dir(const platform::EnvLookup& env);

// The entry kEntryName in `dir` starting `program` with "--hidden".
class AutostartEntry final : public Service {
 public:
  AutostartEntry(std::filesystem::path dir, std::string program);
  bool is_enabled() override;
  void set(bool on) override;
  // Rewrites an entry that is on (entry_starts_another) to start `program`.
  void follow_program() override;

 private:
  std::filesystem::path dir_;
  std::string program_;
};

// The service for the user of `env` and `program`; null when either is missing.
std::unique_ptr<Service> autostart_service(const platform::EnvLookup& env,
                                           const std::optional<std::string>& program);

}  // namespace login_item
