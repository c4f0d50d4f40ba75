#include "features/content/extract/zip_archive.h"

#include "features/content/extract/zip_layout.h"
#include "features/content/extract/zip_library.h"

#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace extract {

namespace {

constexpr size_t kReadPiece = size_t(1) << 16;

struct MemberCloser {
  void operator()(zip_file_t* member) const { zip_library().fclose(member); }
};

}  // namespace

std::optional<ZipArchive> ZipArchive::open(platform::RegularFile file) {
  if (load_zip()) return std::nullopt;  // without libzip no archive is readable: each is read raw
  // The directory is read whole to check it, and a crafted one may claim nearly the whole file:
  // with no memory for it the archive is damage, never a throw that ends the worker.
  try {
    if (entries_overlap(file.fd(), file.size())) return std::nullopt;
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
  int error = 0;
  zip* archive = zip_library().fdopen(file.fd(), 0, &error);
  if (archive == nullptr) return std::nullopt;  // the descriptor stays ours and closes with `file`
  file.release();                               // libzip owns and closes it from now on
  return ZipArchive(archive);
}

ZipArchive::ZipArchive(ZipArchive&& other) noexcept : archive_(std::exchange(other.archive_, nullptr)) {}

ZipArchive::~ZipArchive() {
  if (archive_) zip_library().discard(archive_);
}

uint64_t ZipArchive::member_count() const {
  const zip_int64_t count = zip_library().get_num_entries(archive_, 0);
  return count < 0 ? 0 : uint64_t(count);
}

std::optional<std::string> ZipArchive::name_at(uint64_t index) const {
  const char* name = zip_library().get_name(archive_, index, ZIP_FL_ENC_RAW);
  if (name == nullptr) return std::nullopt;
  return std::string(name);
}

ZipArchive::ReadEnd ZipArchive::read(std::string_view name, uint64_t cap,
                                     const std::function<bool(std::string_view)>& take) const {
  const std::string wanted(name);
  const zip_int64_t index = zip_library().name_locate(archive_, wanted.c_str(), ZIP_FL_ENC_RAW);
  if (index < 0) return ReadEnd::kFailed;
  zip_stat_t stat;
  zip_library().stat_init(&stat);
  if (zip_library().stat_index(archive_, zip_uint64_t(index), 0, &stat) == 0 && (stat.valid & ZIP_STAT_SIZE) && stat.size > cap)
    return ReadEnd::kTooLarge;
  const std::unique_ptr<zip_file_t, MemberCloser> member(zip_library().fopen_index(archive_, zip_uint64_t(index), 0));
  if (!member) return ReadEnd::kFailed;

  std::vector<char> piece(kReadPiece);
  uint64_t inflated = 0;
  for (;;) {
    const zip_int64_t got = zip_library().fread(member.get(), piece.data(), piece.size());
    if (got < 0) return ReadEnd::kFailed;  // damaged data or a CRC-32 mismatch at the end
    if (got == 0) return ReadEnd::kWhole;
    inflated += uint64_t(got);
    if (inflated > cap) return ReadEnd::kTooLarge;
    if (!take(std::string_view(piece.data(), size_t(got)))) return ReadEnd::kStopped;
  }
}

}  // namespace extract
