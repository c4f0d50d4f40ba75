// The names on disk of rows whose index spelling is lossy.
//
// Rows hold names as UTF-8 text; a name that is not UTF-8 is stored with U+FFFD in place of its
// ill-formed bytes, so two names of one folder ("dup\xff", "dup\xfe") can be spelled alike. The
// index cannot tell such rows apart, but the diffing must: each must be read from its own folder
// on disk, or one folder's content shows under both. So the diffing learns, from every listing it
// pairs with rows, the bytes of each name that is not UTF-8, and opens folders by those bytes.
//
// Invariants:
// - DiffState::disk_names holds an entry only for a row whose name on disk differs from its
//   spelling (or for a row removed since: frns are never reused, so such an entry names
//   nothing); every other row's name on disk is its spelling. A row of a scan has no entry until
//   a listing of its folder was paired with it.
// - An entry is what the last listing paired with the row showed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/mft/volume_index.h"
#include "live/diff_state.h"

namespace monitor_mac {

// Whether the text holds U+FFFD, which any lossy spelling does.
bool may_be_lossy(std::string_view spelled);

// The row's name on disk as far as it was learned: its spelling unless a listing showed bytes.
std::string_view disk_name(const mft::VolumeIndex& index, const DiffState& state, const mft::Entry& e);

// Whether a listing showed the bytes of frn's name (its spelling is lossy and they are known).
bool knows_disk_name(const DiffState& state, uint64_t frn);

// A listing showed the row frn as the name `raw`, spelled `spelled` in the index.
void learn_disk_name(DiffState& state, uint64_t frn, std::string_view raw, std::string_view spelled);

// The path below the root of the folder frn ("a/b", empty for the root), each name as on disk
// where learned and as spelled elsewhere; none when its chain of parents is broken.
std::optional<std::string> disk_rest_of(const mft::VolumeIndex& index, const DiffState& state, uint64_t frn);

}  // namespace monitor_mac
