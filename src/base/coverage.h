// Which location covers which path, and which paths lie in cloud-storage folders.
//
// A location covers the paths strictly below its root: a new location inside an installed one
// is refused, and an installed one inside a new one is absorbed by it. index_covers answers
// that; place_in_location, where a path lies in a location with the root included, is the rule
// below it, which the choice of the index that holds a path (core/mft/path_lookup.h) and the
// live monitor's place in the index ask as well.
//
// Paths are compared in their normal spelling (base/path/path_rules.h), name by name, with "/"
// the only separator: "\" is a byte of a name, so /data/a\b is not inside /data/a.
//
// Case. Linux file systems are mostly case-sensitive, so the path's leading names must equal the
// root's exactly, or else match them in lower case (base/path/exact_first.h, the one Unicode
// rule) where the path's spelling of the root may stand for the root: it names nothing on disk
// (a name typed in another case) or the root's own folder (a case-insensitive file system, or a
// link), the one rule of base/path/folded_stand_in.h. So on a case-sensitive disk where /data/a
// is a folder of its own, /data/A does not hold /data/a/x, nor /data/Été hold /data/été/x. Only
// that fallback looks at the disk (up to two stat calls, which a network file system may make
// slow): callers that hold a lock meanwhile ask before taking it where they can.
//
// "/" does not cover what a scan of "/" lists but never enters:
// - the fixed system areas of system_areas.h ("/dev", "/proc", ...), and everything below them;
// - every folder below "/" where a pseudo file system (system_areas.h) is mounted, and
//   everything below it. The mount points are read from /proc/self/mountinfo at the first
//   question about "/" and read again whenever the kernel reports that the mount table changed,
//   so the answer follows what the walker would enter now. The same predicate as the walker's
//   (system_areas.h: is_never_entered_at) decides which mount points are left out; it never
//   triggers an automount, and an automount point with nothing mounted on it is left out.
// These comparisons are exact, byte for byte. Other roots cover their whole tree.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/path/exact_first.h"

namespace platform {

// True when the location with this root covers path (never path == root).
bool index_covers(std::string_view root, std::string_view path);

// Where `path` lies in the location with this root, the root itself included, as index_covers
// finds it before it asks about the system areas: the root as the path spells it and the names
// below it (base/path/exact_first.h). None when the path lies outside.
std::optional<paths::Below> place_in_location(std::string_view root, std::string_view path);

// True when `path` is one of the fixed system areas of "/" or lies inside one, byte for byte.
bool in_fixed_system_area(std::string_view path);

// Whether two roots name the same location: equal bytes, or equal in lower case and naming one
// existing folder on disk.
bool same_location(std::string_view a, std::string_view b);

// "Library/CloudStorage" and "Library/Mobile Documents" in HOME (its normal spelling), in this
// order; HOME counts as "/" when unset, empty or not UTF-8.
std::array<std::string, 2> cloud_containers();

// True when path lies strictly inside one of the cloud containers (byte for byte).
bool under_cloud_provider(std::string_view path);

// The pseudo file systems below "/".
using MountPoints = std::vector<std::string>;

// The mount points (fifth field, octal escapes such as \040 decoded) of /proc/self/mountinfo text.
MountPoints mount_points_of(std::string_view mountinfo);

// The mount points below "/", outside the fixed system areas, that hold a pseudo file system;
// read at the first call and again after every change of the mount table. Thread-safe.
std::shared_ptr<const MountPoints> pseudo_mount_points();

// For tests: puts `points` in place of what the system says, for every later question, and
// returns what was in place (null when nothing was read yet, which restores the system's list,
// read afresh).
std::shared_ptr<const MountPoints> replace_pseudo_mount_points(std::shared_ptr<const MountPoints> points);

}  // namespace platform
