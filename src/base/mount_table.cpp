/*
 * Turns /proc/self/mountinfo text into Mount records and tells callers when that table changes.
 * parse_mountinfo() cuts the text into lines, and parse_line() splits each line at single spaces
 * and decodes its root, point, type and source with decode_field(). MountTableChanges keeps one
 * open descriptor whose poll state marks a change.
 */
#include "base/mount_table.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace platform {

std::string decode_field(std::string_view field) {
  std::string out;
  for (size_t i = 0; i < field.size(); ++i) {
    const auto octal = [&](size_t at) { return at < field.size() && field[at] >= '0' && field[at] <= '7'; };
    // Only a backslash followed by three octal digits is an escape: "\040" gives 0*64 + 4*8 + 0 =
    // 32, a space; any other backslash is copied as it stands.
    if (field[i] == '\\' && octal(i + 1) && octal(i + 2) && octal(i + 3)) {
      out.push_back(char((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0')));
      i += 3;
    } else {
      out.push_back(field[i]);
    }
  }
  return out;
}

namespace {

std::vector<std::string_view> split_fields(std::string_view line) {
  std::vector<std::string_view> fields;
  while (!line.empty()) {
    const size_t space = line.find(' ');
    fields.push_back(line.substr(0, space));
    line.remove_prefix(space == std::string_view::npos ? line.size() : space + 1);
  }
  return fields;
}

constexpr size_t kRootField = 3;
constexpr size_t kPointField = 4;
constexpr size_t kFirstOptionalField = 6;  // the separator comes at or after it

std::optional<Mount> parse_line(std::string_view line) {
  const std::vector<std::string_view> fields = split_fields(line);
  // A line with fewer than five fields, or an empty point, gives no mount; the search for "-"
  // starts at field 6 because field 5 holds the mount options.
  if (fields.size() <= kPointField || fields[kPointField].empty()) return std::nullopt;
  Mount mount{decode_field(fields[kPointField]), "", "", decode_field(fields[kRootField]), ""};
  for (size_t i = kFirstOptionalField; i < fields.size(); ++i) {
    if (fields[i] != "-") continue;
    if (i + 1 < fields.size()) mount.type = decode_field(fields[i + 1]);
    if (i + 2 < fields.size()) mount.source = decode_field(fields[i + 2]);
    if (i + 3 < fields.size()) mount.options = std::string(fields[i + 3]);
    break;
  }
  return mount;
}

}  // namespace

MountTable parse_mountinfo(std::string_view text) {
  MountTable mounts;
  while (!text.empty()) {
    const size_t eol = text.find('\n');
    if (std::optional<Mount> mount = parse_line(text.substr(0, eol))) mounts.push_back(std::move(*mount));
    text.remove_prefix(eol == std::string_view::npos ? text.size() : eol + 1);
  }
  return mounts;
}

// Read with a close-on-exec descriptor (a stream's is not): a successor started meanwhile must
// not inherit it.
std::optional<std::string> read_mountinfo() {
  const int fd = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string text;
  char piece[16384];
  ssize_t got = 0;
  while ((got = ::read(fd, piece, sizeof piece)) > 0) text.append(piece, size_t(got));
  ::close(fd);
  // A read error, even after some pieces were appended, gives none, never partial text.
  if (got < 0) return std::nullopt;
  return text;
}

MountTableChanges::~MountTableChanges() {
  if (table_fd_ >= 0) ::close(table_fd_);
}

bool MountTableChanges::since_last_ask() {
  if (table_fd_ < 0) table_fd_ = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
  pollfd watch{table_fd_, POLLPRI, 0};
  // The zero timeout only reports. Any nonzero result, whether the marked event or -1 for an
  // error, counts as a change, and a descriptor that failed to open is tried again at the next
  // question.
  const bool changed = table_fd_ < 0 || ::poll(&watch, 1, 0) != 0;
  const bool first = !asked_;
  asked_ = true;
  return changed || first;
}

}  // namespace platform
