/*
 * Decides which of a root's two possible file names in the cache folder holds its cache. One name
 * is hashed from the lower-cased root plus one 0xFF byte, the other from its exact bytes plus two.
 * holder_of reads only a file's header to learn whether anything lies at a name and whether it
 * stores exactly this root.
 */
#include "core/persist/cache_names.h"

#include <optional>
#include <string>

#include "core/persist/format.h"
#include "base/text/lower.h"
#include "core/text/siphash.h"

namespace persist {

namespace {

namespace fs = std::filesystem;

fs::path named_by(const fs::path& dir, const std::string& key) {
  return dir / (text::hex16(text::siphash13(key)) + ".idx");
}

fs::path documented_name(const fs::path& dir, std::string_view root) { return named_by(dir, text::lower(root) + '\xFF'); }

fs::path own_name(const fs::path& dir, std::string_view root) { return named_by(dir, std::string(root) + "\xFF\xFF"); }

// Whose cache a file is, from its header.
struct Holder {
  bool present = false;  // something lies at the name
  std::optional<FileId> this_root;  // set when it is a cache of exactly this root
};

Holder holder_of(const fs::path& path, std::string_view root) {
  const ReadResult head = read_file(path, root_header_size(root));
  // present counts anything with an identity, even a link or unreadable file, so such a thing
  // still blocks the documented name.
  Holder holder{head.id.has_value(), std::nullopt};
  if (head.content && header_holds_root(std::string_view(head.content->data(), head.content->size()), root))
    holder.this_root = head.id;
  return holder;
}

}  // namespace

fs::path cache_file_in(const fs::path& dir, std::string_view root) {
  fs::path documented = documented_name(dir, root);
  const Holder first = holder_of(documented, root);
  if (first.this_root) return documented;
  fs::path own = own_name(dir, root);
  if (holder_of(own, root).this_root) return own;  // stays where it is
  // For example, roots "A" and "a" share a documented name. Whichever saves first takes that name,
  // and the other falls to its own name.
  return first.present ? own : documented;
}

std::vector<HeldFile> files_holding(const fs::path& dir, std::string_view root) {
  std::vector<HeldFile> held;
  // Both names are checked, so a cache that sits under either one is found.
  for (fs::path path : {documented_name(dir, root), own_name(dir, root)})
    if (const Holder holder = holder_of(path, root); holder.this_root)
      held.push_back({std::move(path), *holder.this_root});
  return held;
}

}  // namespace persist
