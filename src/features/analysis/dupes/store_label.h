// Store labels: whether a copy belongs to a game store or app store installation, which keeps
// its own files (deleting one breaks the install, and the store downloads it again).
//
// The label comes from the path's components ("/" splits; a leading "/" gives an empty first
// component), walked from the first to the last; the first component that is one of the store
// folders decides, compared whole and ignoring ASCII case:
//   steamapps    "Steam · {game}" when followed by "common", a game folder and something inside
//                it ({game} as written); otherwise "Steam"
//   gog galaxy   "GOG Galaxy"
//   epic games   "Epic Games"
//   windowsapps  "Microsoft Store"
//
// The walk is a small state machine over the components (LabelState), so that the state of a
// folder follows from its parent's state and its own name. RowLabels keeps the state of every
// folder it met for one call: a file's label costs a lookup of its folder, and each folder is
// climbed to once, without building any path. Most indexes hold no store folder at all; one
// parallel look at the folder names finds that out first, and then only a file's own name can
// give it a label.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/mft/volume_index.h"

namespace dupes {

using StoreLabel = std::optional<std::string>;

// What the components walked so far say about anything below them.
struct LabelState {
  enum class Kind : uint8_t {
    kNone,         // no store folder yet
    kSteam,        // just after "steamapps"
    kSteamCommon,  // just after "steamapps/common"
    kSteamGame,    // just after "steamapps/common/{game}"; text is the game
    kDecided,      // text is the label of everything below
  };
  Kind kind = Kind::kNone;
  std::string text;
};

// The state after one more folder.
LabelState enter_folder(const LabelState& state, std::string_view name);

// The label of a file named `name` directly below the state's folder.
StoreLabel file_label(const LabelState& state, std::string_view name);

// The label of a path given as its components, top first (the last one is the file).
StoreLabel store_label(std::span<const std::string_view> components);

// The label of a full path.
StoreLabel store_label(std::string_view path);

// Labels of the rows of one index, memoised by folder. Lives for one call under `indexes`.
class RowLabels {
 public:
  explicit RowLabels(const mft::VolumeIndex& index);

  StoreLabel of_row(uint32_t row);

  // Whether of_row only reads (no store folder anywhere): then any number of threads may call it.
  bool reads_only() const { return !any_store_folder_ && root_.kind == LabelState::Kind::kNone; }

 private:
  const LabelState& of_folder(uint64_t folder_frn);

  const mft::VolumeIndex& index_;
  LabelState root_;
  bool any_store_folder_ = false;
  std::unordered_map<uint64_t, LabelState> folders_;
};

}  // namespace dupes
