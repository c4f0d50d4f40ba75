/*
 * Tests list_volumes against a fake VolumeSystem built from mountinfo text, and once against the
 * running system. FakeVolumes::mount appends one mountinfo line with a fresh id and records
 * file-system facts for its point. mounts then parses the whole text with parse_mountinfo, so each
 * case runs the real parser as well as the filtering, ordering and sizing in list_volumes.
 * Expected VolumeInfo values give root, label, fs, the ntfs and remote flags, unc, capacity and
 * free bytes, in the order their JSON encoding shows.
 */
#include "features/platform/volumes.h"

#include <gtest/gtest.h>
#include <linux/magic.h>

#include <map>
#include <string>
#include <vector>

#include "app/reply/json.h"

namespace platform {
namespace {

// Bytes in a GiB, 2 to the 30th, kept 64-bit so that multiplying by a block size of 4096 cannot
// overflow.
constexpr uint64_t kGiB = uint64_t(1) << 30;

// A mount table given as mountinfo lines, and file-system facts per mount point; a point without
// facts cannot be asked.
class FakeVolumes final : public VolumeSystem {
 public:
  // Unset means the mount table cannot be read, which mounts reports as nullopt.
  std::optional<std::string> mountinfo;
  // Keyed by the unescaped mount point; a point that is missing here makes facts return nullopt.
  std::map<std::string, FsFacts> facts_of;

  std::optional<MountTable> mounts() override {
    if (!mountinfo) return std::nullopt;
    return parse_mountinfo(*mountinfo);
  }
  std::optional<FsFacts> facts(const std::string& point) override {
    const auto found = facts_of.find(point);
    if (found == facts_of.end()) return std::nullopt;
    return found->second;
  }

  // As the kernel writes a field: a space becomes "\040".
  static std::string escaped(const std::string& field) {
    std::string out;
    // Only spaces are escaped; every other byte passes through unchanged.
    for (char c : field) out += c == ' ' ? std::string("\\040") : std::string(1, c);
    return out;
  }

  // One mount, with a writable local file system of 4 KiB blocks unless said otherwise.
  void mount(const std::string& point, const std::string& type, const std::string& source,
             FsFacts facts = {EXT4_SUPER_MAGIC, false, 4096, 1000, 250}) {
    // Shared by every FakeVolumes in the process, so ids keep rising and no two lines in one table
    // repeat an id.
    static int id = 100;
    // Fields in order: mount id, parent id, major:minor, root within the file system, mount point,
    // options, the "-" separator, then type, source and super options.
    mountinfo = mountinfo.value_or("") + std::to_string(++id) + " 1 0:1 / " + escaped(point) + " rw - " + type + " " +
                escaped(source) + " rw\n";
    // Replaces any facts recorded for an earlier mount at the same point.
    facts_of[point] = facts;
  }
};

std::vector<std::string> roots(const std::vector<VolumeInfo>& volumes) {
  std::vector<std::string> out;
  for (const VolumeInfo& v : volumes) out.push_back(v.root);
  return out;
}

TEST(VolumesTest, RootFirstThenLabelsInByteOrder) {
  FakeVolumes system;
  system.mount("/media/ann/backup", "ext4", "/dev/sdc1");
  system.mount("/media/ann/Backup 2", "ext4", "/dev/sdd1");
  system.mount("/mnt/Zeta", "ext4", "/dev/sde1");
  system.mount("/", "ext4", "/dev/sda1");
  system.mount("/media/ann/Backup", "ext4", "/dev/sdf1");
  system.mount("/srv/Backup", "xfs", "/dev/sdg1");  // same label: keeps its table position
  // The label is the last path component. Byte order puts "Backup" before "Backup 2" (a prefix),
  // then "Zeta", then "backup", since uppercase sorts first; the two "Backup" volumes keep their
  // table order.
  EXPECT_EQ(roots(list_volumes(system)), (std::vector<std::string>{"/", "/media/ann/Backup", "/srv/Backup",
                                                                  "/media/ann/Backup 2", "/mnt/Zeta",
                                                                  "/media/ann/backup"}));
}

TEST(VolumesTest, OnlyBrowsableWritableVolumesAreOffered) {
  FakeVolumes system;
  system.mount("/", "ext4", "/dev/sda1", {EXT4_SUPER_MAGIC, true, 4096, 10, 1});  // "/" even when read-only
  system.mount("/media/ann/Data", "ext4", "/dev/sdb1");
  // Read-only and not "/", so it is not offered; the squashfs snap below is left out in the same
  // way.
  system.mount("/media/ann/image", "iso9660", "/dev/loop0", {0x9660, true, 2048, 10, 0});
  system.mount("/snap/core/1", "squashfs", "/dev/loop1", {SQUASHFS_MAGIC, true, 4096, 10, 0});
  // This mount and the next each have a path component that starts with a dot, and neither is
  // offered.
  system.mount("/home/ann/.cache/mnt", "ext4", "/dev/sdb2");
  system.mount("/media/ann/.hidden", "ext4", "/dev/sdb3");
  // cgroup2 and autofs are left out although they are writable.
  system.mount("/srv/cgroup", "cgroup2", "cgroup2", {CGROUP2_SUPER_MAGIC, false, 4096, 0, 0});
  system.mount("/srv/auto", "autofs", "systemd-1", {AUTOFS_SUPER_MAGIC, false, 0, 0, 0});
  // These tmpfs points are all left out, yet the stick mounted below /run/media is kept.
  for (const char* point : {"/dev/shm", "/proc/sys/fs/binfmt_misc", "/sys/fs/fuse/connections", "/run",
                            "/run/user/1000", "/run/media"})
    system.mount(point, "tmpfs", "tmpfs", {TMPFS_MAGIC, false, 4096, 10, 10});
  system.mount("/run/media/ann/Stick", "vfat", "/dev/sdh1", {MSDOS_SUPER_MAGIC, false, 512, 10, 10});
  system.mount("/devices", "ext4", "/dev/sdi1");  // only looks like "/dev"
  EXPECT_EQ(roots(list_volumes(system)),
            (std::vector<std::string>{"/", "/media/ann/Data", "/run/media/ann/Stick", "/devices"}));
}

TEST(VolumesTest, TheLastMountAtAPointIsTheVolumeThere) {
  FakeVolumes system;
  system.mount("/srv/share", "autofs", "systemd-1");
  system.mount("/srv/share", "nfs4", "nas:/export");  // mounted over the automount point
  const std::vector<VolumeInfo> volumes = list_volumes(system);
  ASSERT_EQ(volumes.size(), 1u);
  // The nfs4 line took the place of the autofs entry at the same point instead of adding a second
  // volume.
  EXPECT_EQ(volumes[0].fs, "nfs4");
}

TEST(VolumesTest, NetworkFileSystemsAreRemoteWithTheirSource) {
  FakeVolumes system;
  // 2*kGiB blocks of 4096 bytes give a capacity of 2*kGiB*4096 bytes, and free is kGiB*4096.
  system.mount("/", "ext4", "/dev/sda1", {EXT4_SUPER_MAGIC, false, 4096, 2 * kGiB, kGiB});
  system.mount("/mnt/nas", "cifs", "//nas/My Share");
  system.mount("/mnt/home", "fuse.sshfs", "ann@host:/home/ann");
  system.mount("/mnt/export", "nfs4", "");
  // After "/" the order goes by label: export, home, nas. The default facts give 1000*4096 =
  // 4096000 bytes of capacity and 250*4096 = 1024000 free. An empty source and local ext4 both
  // give a unc of nullopt.
  const std::vector<VolumeInfo> expected = {
      {"/", "/", "ext4", false, false, std::nullopt, 2 * kGiB * 4096, kGiB * 4096},
      {"/mnt/export", "export", "nfs4", false, true, std::nullopt, 4096000, 1024000},
      {"/mnt/home", "home", "fuse.sshfs", false, true, "ann@host:/home/ann", 4096000, 1024000},
      {"/mnt/nas", "nas", "cifs", false, true, "//nas/My Share", 4096000, 1024000},
  };
  EXPECT_EQ(list_volumes(system), expected);
}

TEST(VolumesTest, AFileSystemThatCannotBeAskedIsListedWithoutSizes) {
  FakeVolumes system;
  system.mount("/mnt/stale", "nfs", "nas:/gone");
  // Without facts, facts() returns nullopt, so the mount is still listed but has no sizes.
  system.facts_of.erase("/mnt/stale");
  // Zero blocks counts as unknown: capacity and free come out unset, not 0.
  system.mount("/mnt/empty", "ext4", "/dev/sdb1", {EXT4_SUPER_MAGIC, false, 4096, 0, 0});
  // Root and label come back with U+FFFD for 0xFF, yet the sizes still resolve, since facts_of
  // holds the facts under the raw point.
  system.mount("/mnt/\xff", "ext4", "/dev/sdc1");
  const std::vector<VolumeInfo> volumes = list_volumes(system);
  const std::vector<VolumeInfo> expected = {
      {"/mnt/empty", "empty", "ext4", false, false, std::nullopt, std::nullopt, std::nullopt},
      {"/mnt/stale", "stale", "nfs", false, true, "nas:/gone", std::nullopt, std::nullopt},
      {"/mnt/\uFFFD", "\uFFFD", "ext4", false, false, std::nullopt, 4096000, 1024000},
  };
  EXPECT_EQ(volumes, expected);
  // Unknown sizes and a missing unc would both encode as JSON null; here unc has a value and only
  // the sizes are null.
  EXPECT_EQ(reply::encode(volumes[1]),
            R"({"root":"/mnt/stale","label":"stale","fs":"nfs","ntfs":false,"remote":true,"unc":"nas:/gone",)"
            R"("capacity":null,"free":null})");
}

TEST(VolumesTest, NoMountTableNoVolumes) {
  FakeVolumes system;
  // mountinfo was never set, so mounts() fails and the result is an empty list, not an error.
  EXPECT_TRUE(list_volumes(system).empty());
}

// This machine: "/" is mounted, comes first and has a size; nothing from the system's own areas.
TEST(VolumesTest, TheSystemListsItsRootFirst) {
  // Reads this machine's real mount table, so only what holds on any host is checked.
  const std::vector<VolumeInfo> volumes = list_volumes(system_volumes());
  ASSERT_FALSE(volumes.empty());
  EXPECT_EQ(volumes[0].root, "/");
  EXPECT_TRUE(volumes[0].capacity.has_value());
  for (const VolumeInfo& v : volumes)
    for (const char* area : {"/proc", "/sys", "/dev"}) EXPECT_FALSE(v.root.starts_with(area)) << v.root;
}

}  // namespace
}  // namespace platform
