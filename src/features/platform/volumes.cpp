/*
 * Builds the list of scan locations from a VolumeSystem: the mount table is read once, mounts that
 * are covered, in runtime areas or hidden are dropped by their point alone, and only the rest have
 * their file system asked, which can drop them again or give their sizes. The list is then sorted.
 * The helpers keep no state, and the system is reached only through the VolumeSystem passed in.
 */
#include "features/platform/volumes.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <unordered_map>

#include "app/reply/json.h"
#include "base/path/path_rules.h"
#include "base/system_areas.h"
#include "base/text/utf8.h"

namespace platform {

namespace {

// Kernel network file systems, and the FUSE one that users mount shares with most.
constexpr std::array<std::string_view, 12> kNetworkTypes = {"nfs",   "nfs4", "cifs", "smb3", "smbfs",  "ncpfs",
                                                            "afs",   "coda", "ceph", "9p",   "lustre", "fuse.sshfs"};

constexpr std::array<std::string_view, 4> kRuntimeAreas = {"/dev", "/proc", "/sys", "/run"};
constexpr std::string_view kRemovableMedia = "/run/media";

bool in_runtime_area(std::string_view point) {
  // The removable-media test comes first, so "/run/media/u/usb" is kept although it also lies
  // inside "/run", while "/run" itself is still left out.
  if (paths::is_inside(point, kRemovableMedia)) return false;
  return std::any_of(kRuntimeAreas.begin(), kRuntimeAreas.end(),
                     [&](std::string_view area) { return paths::is_inside_or_equal(point, area); });
}

bool is_network_type(std::string_view type) {
  return std::find(kNetworkTypes.begin(), kNetworkTypes.end(), type) != kNetworkTypes.end();
}

// A name of the point begins with ".": the user does not see it among the folders.
bool hidden(std::string_view point) {
  bool dotted = false;
  // Every component is checked, not only the last one, so "/home/u/.cache/x" is hidden just as
  // "/home/u/.snap" is.
  paths::for_each_component(point, [&](std::string_view name) { dotted = dotted || name.starts_with('.'); });
  return dotted;
}

std::string label_of(std::string_view point) { return text::from_utf8_lossy(paths::base_name(point)); }

// The mount table's description of one mount; the sizes are added once its file system answers.
VolumeInfo describe(const Mount& mount) {
  VolumeInfo volume;
  volume.root = text::from_utf8_lossy(mount.point);
  volume.label = label_of(mount.point);
  volume.fs = text::from_utf8_lossy(mount.type);
  volume.remote = is_network_type(mount.type);
  // A local mount keeps `unc` absent even when its source is set, such as a device path; a network
  // mount with an empty source keeps it absent too.
  if (volume.remote && !mount.source.empty()) volume.unc = text::from_utf8_lossy(mount.source);
  return volume;
}

bool offered(const FsFacts& facts, const VolumeInfo& volume) {
  // A read-only "/" is still offered, but a pseudo type is dropped even at "/".
  return !is_pseudo_file_system_type(facts.type) && !(facts.read_only && volume.root != "/");
}

void add_sizes(const FsFacts& facts, VolumeInfo& volume) {
  // A zero product leaves both sizes absent, which keeps them both present or both absent. For
  // example, block_size 4096, blocks 1000 and available 250 give capacity 4096000 and free
  // 1024000.
  const uint64_t capacity = facts.block_size * facts.blocks;
  if (capacity == 0) return;
  volume.capacity = capacity;
  volume.free = facts.block_size * facts.available;
}

// For each mount point, the position of its last mount: the one that lies on top.
std::unordered_map<std::string_view, size_t> top_mounts(const MountTable& mounts) {
  std::unordered_map<std::string_view, size_t> top;
  // A later entry overwrites an earlier one at the same point, so a point mounted at positions 2
  // and 5 maps to 5. The keys view strings in `mounts`, which must outlive the map.
  for (size_t i = 0; i < mounts.size(); ++i) top[mounts[i].point] = i;
  return top;
}

}  // namespace

void append_json(std::string& out, const VolumeInfo& volume) {
  reply::Object(out)
      .field("root", volume.root)
      .field("label", volume.label)
      .field("fs", volume.fs)
      .field("ntfs", volume.ntfs)
      .field("remote", volume.remote)
      .field("unc", volume.unc)
      .field("capacity", volume.capacity)
      .field("free", volume.free)
      .close();
}

std::vector<VolumeInfo> list_volumes(VolumeSystem& system) {
  const std::optional<MountTable> mounts = system.mounts();
  if (!mounts) return {};
  const std::unordered_map<std::string_view, size_t> top = top_mounts(*mounts);
  std::vector<VolumeInfo> volumes;
  for (size_t i = 0; i < mounts->size(); ++i) {
    const Mount& mount = (*mounts)[i];
    // These cheap tests come before `facts`, so a covered, runtime or hidden point is never
    // opened.
    if (top.at(mount.point) != i || in_runtime_area(mount.point) || hidden(mount.point)) continue;
    VolumeInfo volume = describe(mount);
    const std::optional<FsFacts> facts = system.facts(mount.point);
    // Without facts the mount is kept, since neither the type nor the read-only test can be made.
    if (facts && !offered(*facts, volume)) continue;
    if (facts) add_sizes(*facts, volume);
    volumes.push_back(std::move(volume));
  }
  std::stable_sort(volumes.begin(), volumes.end(), [](const VolumeInfo& a, const VolumeInfo& b) {
    const bool a_root = a.root == "/", b_root = b.root == "/";
    if (a_root != b_root) return a_root;
    return a.label < b.label;
  });
  return volumes;
}

}  // namespace platform
