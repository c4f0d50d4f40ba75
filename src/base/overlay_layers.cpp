#include "base/overlay_layers.h"

#include <mutex>

#include "base/path/path_rules.h"

namespace platform {

namespace {

// Overlays stacked deeper than this are not followed further: no system makes such towers, and a
// bound walk needs no cycle check.
constexpr int kMaxStack = 8;

std::vector<std::string_view> split_at(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  while (true) {
    const size_t at = text.find(separator);
    pieces.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return pieces;
    text.remove_prefix(at + 1);
  }
}

// A whiteout: the name is deleted in the view, whatever lower layers hold.
bool whiteout(const struct stat& st) { return S_ISCHR(st.st_mode) && st.st_rdev == 0; }

}  // namespace

std::vector<std::string> overlay_layers_of(std::string_view options) {
  std::string upper;
  std::vector<std::string> lowers;
  for (const std::string_view option : split_at(options, ',')) {
    if (option.starts_with("upperdir=")) {
      upper = paths::normal(decode_field(option.substr(9)));
    } else if (option.starts_with("lowerdir+=")) {
      lowers.push_back(paths::normal(decode_field(option.substr(10))));
    } else if (option.starts_with("lowerdir=")) {
      // After a "::" come the data-only layers, which hold no names.
      for (const std::string_view layer : split_at(option.substr(9), ':')) {
        if (layer.empty()) break;
        lowers.push_back(paths::normal(decode_field(layer)));
      }
    }
  }
  if (!upper.empty()) lowers.insert(lowers.begin(), std::move(upper));
  return lowers;
}

OverlayLayers::OverlayLayers(const MountTable& mounts) {
  for (const Mount& mount : mounts) {
    points_.push_back(paths::normal(mount.point));
    views_.emplace_back();
    if (mount.type != "overlay") continue;
    views_.back() = OverlayView{points_.back(), paths::normal(mount.root.empty() ? "/" : mount.root),
                                overlay_layers_of(mount.options)};
    any_ = true;
  }
}

std::shared_ptr<const OverlayLayers> OverlayLayers::system() {
  static std::mutex lock;
  static std::shared_ptr<const OverlayLayers> kept;
  static MountTableChanges mounts;
  std::lock_guard hold(lock);
  // Polled before the read, so a change during the read is seen at the next question.
  if (mounts.since_last_ask() || !kept)
    kept = std::make_shared<const OverlayLayers>(parse_mountinfo(read_mountinfo().value_or("")));
  return kept;
}

std::optional<LayerFile> OverlayLayers::shown_file(std::string_view path) const {
  std::optional<LayerFile> shown;
  std::string at(path);
  for (int depth = 0; any_ && depth < kMaxStack; ++depth) {
    std::optional<LayerFile> below = shown_once(at);
    if (!below) break;
    shown = std::move(below);
    at = shown->path;
  }
  return shown;
}

// One step down: the entry of the topmost layer of the view that reaches `path`.
std::optional<LayerFile> OverlayLayers::shown_once(std::string_view path) const {
  size_t innermost = points_.size();
  for (size_t i = 0; i < points_.size(); ++i)
    if (paths::is_inside_or_equal(path, points_[i]) &&
        (innermost == points_.size() || points_[i].size() >= points_[innermost].size()))
      innermost = i;
  if (innermost == points_.size() || !views_[innermost]) return std::nullopt;
  const OverlayView& view = *views_[innermost];
  const std::string inside = paths::joined(view.root, *paths::below(path, view.point));
  for (const std::string& layer : view.layers) {
    LayerFile file{paths::normal(paths::joined(layer, inside)), {}};
    if (::lstat(file.path.c_str(), &file.status) != 0) continue;
    if (whiteout(file.status)) return std::nullopt;
    return file;
  }
  return std::nullopt;
}

}  // namespace platform
