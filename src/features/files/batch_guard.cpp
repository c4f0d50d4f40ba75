#include "features/files/batch_guard.h"

#include <sys/stat.h>

#include <cstring>
#include <utility>
#include <unordered_set>

#include "features/analysis/hash_file.h"
#include "features/analysis/same_file.h"
#include "features/files/copy_rule.h"
#include "features/files/empty_tree.h"
#include "features/files/read_ahead.h"
#include "features/files/same_bytes.h"
#include "base/path/path_rules.h"
#include "base/spelled_path.h"
#include "core/util/parallel_for.h"

namespace files {

namespace {

constexpr unsigned kMaxThreads = 8;
// Items checked ahead per worker: enough that a worker never waits for the mover and that the
// workers are woken seldom (once a refill of half the window), few enough that a batch holds few
// leases (two an item: at most 256 of the process's 1,024).
constexpr size_t kAheadPerThread = 16;

std::optional<platform::FileKey> key_of(const std::string& path) {
  struct stat st {};
  if (path.empty() || ::lstat(path.c_str(), &st) != 0) return std::nullopt;
  return platform::FileKey{st.st_dev, st.st_ino};
}

platform::FileKey key_of(const struct stat& st) { return {st.st_dev, st.st_ino}; }

// The identity of a target, by the rule of "same file", so that a copy seen through another
// view of it is found to go with it.
std::optional<platform::FileKey> target_key(const std::string& path, const platform::OverlayLayers& layers) {
  const std::optional<platform::FileKey> own = key_of(path);
  if (!own || !layers.any()) return own;
  return analysis::same_file_key(layers, path, *own);
}

std::string unreadable(const std::string& why) { return "it could not be read now (" + why + ")"; }

// A walk's failure as the reason an item stays; none when nothing is there.
std::optional<std::string> walk_reason(const LinkFreeFile& file) {
  switch (file.fault) {
    case WalkFault::kNone:
    case WalkFault::kMissing: return std::nullopt;
    case WalkFault::kLink: return kHeldLink;
    case WalkFault::kOther: return unreadable(std::strerror(file.error));
  }
  return std::nullopt;
}

template <typename Map, typename Key>
void take_one(Map& map, const Key& key) {
  const auto it = map.find(key);
  if (it != map.end() && --it->second == 0) map.erase(it);
}

// A whole folder audited without its dot files takes along every dot file in it unchecked: only
// those the user accepted so may go, and a count the page did not send accepts none.
std::optional<std::string> hold_unchecked_dotfiles(const Reliance& reliance, const AuditFinding& finding) {
  if (!reliance.ignore_dotfiles) return std::nullopt;
  if (!reliance.skipped_dotfiles) return kHeldDotfilesUnknown;
  if (finding.skipped_dotfiles > *reliance.skipped_dotfiles) return kHeldDotfilesAdded;
  return std::nullopt;
}

}  // namespace

BatchGuard::BatchGuard(std::span<const std::string> paths, std::span<const std::string> targets,
                       const Reliances& reliances, const GuardSetup& setup)
    : paths_(paths), targets_(targets), setup_(setup), keys_(targets.size()), plan_(targets.size()) {
  const unsigned threads = setup.threads ? setup.threads : util::worker_count(kMaxThreads);
  util::parallel_for(targets.size(), threads, [&](size_t i) {
    keys_[i] = target_key(targets[i], *setup.layers);
    plan_[i] = plan_of(paths[i], targets[i], reliances);
  });
  std::vector<std::string> ahead;
  std::unordered_set<std::string> wanted;
  size_t checked = 0;
  for (size_t i = 0; i < targets.size(); ++i) {
    if (targets[i].empty()) continue;
    ++pending_paths_[targets[i]];
    if (keys_[i]) ++pending_keys_[*keys_[i]];
    const Reliance* reliance = plan_[i].reliance;
    if (reliance && reliance->kind == Reliance::Kind::kAudited) audits_ = true;
    if (reliance && reliance->kind != Reliance::Kind::kEmpty) ++checked;
    if (!reliance || reliance->kind != Reliance::Kind::kCopy) continue;
    if (wanted.insert(targets[i]).second) ahead.push_back(targets[i]);
    for (const std::string& copy : reliance->copies)
      if (std::string spelled = paths::normal(copy); wanted.insert(spelled).second) ahead.push_back(std::move(spelled));
  }
  read_ahead(ahead, setup.threads);
  // One item is checked at its move alone: nothing moves before it that a check could overlap.
  if (checked < 2) return;
  watch_ = std::make_unique<WayWatch>();
  if (!watch_->usable()) return;
  ahead_ = std::make_unique<CheckAhead>(targets.size(), threads, *watch_, setup.trash, setup.layers);
  window_ = kAheadPerThread * threads;
}

BatchGuard::~BatchGuard() { moving_.reset(); }

std::optional<std::string> BatchGuard::hold(size_t i) {
  checked_.reset();
  // The item before has moved, or stayed: what its move relied on is given up on a worker.
  if (moving_) ahead_->dispose(*std::exchange(moving_, std::nullopt));
  if (targets_[i].empty()) return std::nullopt;
  take_one(pending_paths_, targets_[i]);
  if (keys_[i]) take_one(pending_keys_, *keys_[i]);
  const Reliance* reliance = plan_[i].reliance;
  // The audit names the copies that the folder's later files are checked ahead against.
  if (setup_.audit && plan_[i].audited_file) finding_for(i);
  ask_ahead(i + 1);
  if (!reliance) return std::nullopt;
  if (ahead_)
    if (std::optional<AheadFinding> found = ahead_->take(i); found && confirmed(i, *found)) {
      checked_ = CheckedItem{key_of(found->item.status), found->item.folders};
      moving_ = std::move(found);  // its leases are kept until the move is done
      return std::nullopt;
    }
  const LinkFreeFile item = folders_.open(targets_[i]);
  if (item.fault != WalkFault::kNone) return walk_reason(item);
  checked_ = CheckedItem{key_of(item.status), item.folders};
  switch (reliance->kind) {
    case Reliance::Kind::kCopy: return hold_copy(i, item, *reliance);
    case Reliance::Kind::kAudited: return hold_audited(i, item, *reliance);
    case Reliance::Kind::kEmpty: return hold_empty(item);
  }
  return std::nullopt;
}

// The items of the window after the one about to move that can be checked ahead. They are
// handed out in refills of half a window, once only half a window is left asked: the workers are
// woken once a refill, not once an item.
void BatchGuard::ask_ahead(size_t from) {
  if (!ahead_) return;
  asked_to_ = std::max(asked_to_, from);
  if (asked_to_ - from > window_ / 2) return;
  const size_t to = std::min(targets_.size(), from + window_);
  std::vector<std::pair<size_t, AheadAsk>> asks;
  for (size_t j = asked_to_; j < to; ++j)
    if (!ahead_->asked(j))
      if (std::optional<AheadAsk> ask = ahead_ask(j)) asks.emplace_back(j, std::move(*ask));
  asked_to_ = to;
  ahead_->ask(std::move(asks));
}

// What item `i` would be checked against: a copy's group, or the copy its folder's audit named
// (once that audit is made); none for what is checked otherwise.
std::optional<AheadAsk> BatchGuard::ahead_ask(size_t i) const {
  const Reliance* reliance = plan_[i].reliance;
  if (targets_[i].empty() || !reliance) return std::nullopt;
  AheadAsk ask{paths_[i], targets_[i], {}, false};
  if (reliance->kind == Reliance::Kind::kCopy) {
    for (const std::string& copy : reliance->copies) ask.copies.push_back(paths::normal(copy));
    return ask;
  }
  if (!plan_[i].audited_file) return std::nullopt;
  const AuditFinding* found = known_finding(i);
  if (!found || !found->error.empty()) return std::nullopt;
  const std::string* copy = safe_copy(*found, i);
  if (!copy) return std::nullopt;
  if (copy->empty()) ask.empty = true;
  else ask.copies.push_back(paths::normal(*copy));
  return ask;
}

// What was found ahead still stands: the copy may stay as the batch is now, no name on either
// way changed since, and both leases were never broken (kept from here to the move).
bool BatchGuard::confirmed(size_t i, AheadFinding& found) {
  const bool copied = found.copy.fd.valid();
  if (copied && (!copy_name_may_stay(found.copy_named, i) || !copy_file_may_stay(i, found.item, found.copy)))
    return false;
  if (watch_->changed_since(found.since, {&found.item.way, &found.copy.way})) return false;
  if (!found.item_lease->keep_unbroken() || (copied && !found.copy_lease->keep_unbroken())) return false;
  return true;
}

// What the batch needs of an item again and again, found once: what it relies on, the path
// as sent in its normal spelling, and whether it is a file of an audited folder.
BatchGuard::Planned BatchGuard::plan_of(const std::string& path, const std::string& target,
                                        const Reliances& reliances) {
  Planned plan;
  plan.sent = paths::normal(path);
  const auto reliance = reliances.find(path);
  if (reliance == reliances.end()) return plan;
  plan.reliance = &reliance->second;
  if (reliance->second.kind != Reliance::Kind::kAudited) return plan;
  plan.folder = paths::normal(reliance->second.folder);
  plan.audited_file = plan.sent != plan.folder && target != plan.folder;
  return plan;
}

// The audit of audited file `i`'s folder that names its copies: one per batch and setting, made
// at the first of its files (what went before it is taken in first).
const AuditFinding& BatchGuard::finding_for(size_t i) {
  if (const AuditFinding* known = known_finding(i)) return *known;
  take_in_moved();
  const std::pair key{plan_[i].folder, plan_[i].reliance->ignore_dotfiles};
  const AuditFinding& made = matches_.emplace(key, setup_.audit(key.first, key.second, not_copy())).first->second;
  // The window is asked again: its files of this folder can be checked ahead now.
  asked_to_ = 0;
  return made;
}

// The audit of audited file `i`'s folder, once it is made; the last one asked is kept at hand,
// as a batch's files come folder by folder.
const AuditFinding* BatchGuard::known_finding(size_t i) const {
  const Planned& plan = plan_[i];
  const bool dots = plan.reliance->ignore_dotfiles;
  if (last_finding_ && last_finding_->first.first == plan.folder && last_finding_->first.second == dots)
    return &last_finding_->second;
  const auto found = matches_.find({plan.folder, dots});
  if (found == matches_.end()) return nullptr;
  last_finding_ = &*found;
  return &found->second;
}

// The copy the audit matched item `i` with (empty: an empty file), or none when it found none.
const std::string* BatchGuard::safe_copy(const AuditFinding& finding, size_t i) const {
  auto safe = finding.safe.find(plan_[i].sent);
  if (safe == finding.safe.end()) safe = finding.safe.find(targets_[i]);
  return safe == finding.safe.end() ? nullptr : &safe->second;
}

std::optional<std::string> BatchGuard::moved(size_t i) {
  if (targets_[i].empty()) return std::nullopt;
  std::optional<std::string> unshared = setup_.gate->record(targets_[i], keys_[i] ? &*keys_[i] : nullptr);
  // Only an audit made again asks what went; it takes it in before it starts. The folder it was
  // checked in; one the page sent without a reliance is looked at now.
  if (audits_) {
    std::optional<platform::FileKey> folder;
    if (checked_ && !checked_->folders.empty()) folder = checked_->folders.back();
    else folder = key_of(std::string(paths::parent_of(targets_[i])));
    went_.emplace_back(i, folder);
  }
  checked_.reset();
  return unshared;
}

// What an audit made again passes over: each item moved, by its spellings and by its folder's
// identity.
void BatchGuard::take_in_moved() {
  for (const auto& [i, folder] : std::exchange(went_, {})) {
    const std::string& spelled = plan_[i].sent;
    moved_spelled_.insert(spelled);
    if (!folder) continue;
    for (const std::string_view name : {paths::base_name(targets_[i]), paths::base_name(spelled)}) {
      moved_places_[*folder].emplace(name);
      moved_names_.emplace(name);
    }
  }
}

// Whether a move to the Trash took a file away from `path` (the index's spelling): by the path
// the page sent or the one moved, at or below, or by a folder on its way, by identity, and the
// name moved from it. Asked by the audit's workers while the batch waits for the audit.
bool BatchGuard::moved_away(std::string_view path) const {
  if (setup_.gate->moved_path(path) || at_or_below_one_of(moved_spelled_, path)) return true;
  for (std::string_view at = path; !paths::parent_of(at).empty(); at = paths::parent_of(at)) {
    const std::string name(paths::base_name(at));
    if (!moved_names_.contains(name)) continue;
    struct stat st {};
    if (platform::stat_spelled(std::string(paths::parent_of(at)), st, true) != 0) continue;
    const auto folder = moved_places_.find(key_of(st));
    if (folder != moved_places_.end() && folder->second.contains(name)) return true;
  }
  return false;
}

// At or below an item still to go, or moved before, by path (normal spelling).
bool BatchGuard::leaving(std::string_view path) const {
  return setup_.gate->moved_path(path) || at_or_below_one_of(pending_paths_, path);
}

// An item still to go, or moved before, by identity: a file, or a folder on a file's way.
bool BatchGuard::leaving_key(const platform::FileKey& key) const {
  return pending_keys_.contains(key) || setup_.gate->moved_key(key);
}

// What an audit made again counts as no copy: the Trash, and what is on its way out, both ways.
audit::NotACopy BatchGuard::not_copy() const {
  return {setup_.trash, [this](std::string_view path) { return leaving(path); },
          [this](const platform::FileKey& key) { return leaving_key(key); },
          [this](std::string_view path) { return moved_away(path); }};
}

// Whether a copy named `copy` (normal spelling) may stay for item `i` by its name: not the item or
// below it, outside every Trash, and not at or below an item still to go or moved before.
bool BatchGuard::copy_name_may_stay(const std::string& copy, size_t i) const {
  return copy_name_allowed(copy, paths_[i], targets_[i], *setup_.trash) && !leaving(copy);
}

// Whether the copy open in `file` may stay for item `i` (open in `item`) by its identity and those
// of the folders on its way: another regular file, no Trash folder on its way, and neither it nor
// a folder on its way an item still to go, moved before, or the item itself.
bool BatchGuard::copy_file_may_stay(size_t i, const LinkFreeFile& item, const LinkFreeFile& file) const {
  if (!copy_file_allowed(item, file, *setup_.trash, *setup_.layers) || leaving_key(same_file_key(file, *setup_.layers)))
    return false;
  for (const platform::FileKey& folder : file.folders)
    if (leaving_key(folder) || (keys_[i] && folder == *keys_[i])) return false;
  return layer_may_stay(i, item, file);
}

// A copy seen through an overlay's merged view is the file in its layer: the view's folders are
// not that file's, so the layer's path and folders must stay too (a layer's folder may be an item).
bool BatchGuard::layer_may_stay(size_t i, const LinkFreeFile& item, const LinkFreeFile& file) const {
  if (!setup_.layers->any()) return true;
  const std::optional<platform::LayerFile> shown = setup_.layers->shown_file(file.path);
  if (!shown) return true;
  if (!copy_name_may_stay(shown->path, i)) return false;
  const LinkFreeFile layer = folders_.open(shown->path);
  return layer.fault == WalkFault::kNone && copy_file_may_stay(i, item, layer);
}

// Whether `spelled` is a copy of item `i` (open in `item`) that stays, holding its bytes now. The
// name rules out the cheap cases; the identities of the copy and of the folders on its way
// decide; then both files are read and compared.
bool BatchGuard::stays(const std::string& spelled, size_t i, const LinkFreeFile& item) const {
  const std::string copy = paths::normal(spelled);
  if (!copy_name_may_stay(copy, i)) return false;
  const LinkFreeFile file = folders_.open(copy);
  if (file.fault != WalkFault::kNone || !copy_file_may_stay(i, item, file)) return false;
  return same_bytes(item.fd.get(), file.fd.get()) == Bytes::kSame;
}

std::optional<std::string> BatchGuard::hold_copy(size_t i, const LinkFreeFile& item, const Reliance& reliance) {
  if (S_ISREG(item.status.st_mode))
    for (const std::string& copy : reliance.copies)
      if (stays(copy, i, item)) return std::nullopt;
  // Held back: the hash tells only which words say why.
  const analysis::HashOutcome own = analysis::hash_open_file(item.fd.get());
  if (!own.ok) return unreadable(own.text);
  if (own.text != reliance.hash) return kHeldChanged;
  return kHeldNoCopy;
}

std::optional<std::string> BatchGuard::hold_audited(size_t i, const LinkFreeFile& item, const Reliance& reliance) {
  if (!setup_.audit) return kHeldNoAudit;
  if (!plan_[i].audited_file) return hold_audited_folder(reliance);
  return hold_audited_file(i, item);
}

// The folder itself: audited now, at its own move.
std::optional<std::string> BatchGuard::hold_audited_folder(const Reliance& reliance) {
  take_in_moved();
  const AuditFinding finding = setup_.audit(paths::normal(reliance.folder), reliance.ignore_dotfiles, not_copy());
  if (!finding.error.empty()) return "audited again, the audit failed: " + finding.error;
  if (auto reason = hold_unchecked_dotfiles(reliance, finding)) return reason;
  if (finding.whole) return std::nullopt;
  return kHeldAuditStale;
}

// A file of the folder: compared now with the copy the folder's audit matched it with.
std::optional<std::string> BatchGuard::hold_audited_file(size_t i, const LinkFreeFile& item) {
  const AuditFinding& finding = finding_for(i);
  if (!finding.error.empty()) return "audited again, the audit failed: " + finding.error;
  const std::string* copy = safe_copy(finding, i);
  if (!copy || !S_ISREG(item.status.st_mode)) return kHeldAuditStale;
  // An empty file needs no copy; one that holds bytes now needs one that holds them too.
  const bool kept = copy->empty() ? item.status.st_size == 0 : stays(*copy, i, item);
  return kept ? std::nullopt : std::optional<std::string>(kHeldAuditStale);
}

std::optional<std::string> BatchGuard::hold_empty(const LinkFreeFile& item) {
  if (!S_ISDIR(item.status.st_mode)) return kHeldNotEmpty;
  const std::optional<NotEmpty> content = first_content(item.fd.get());
  if (!content) return std::nullopt;
  if (content->error != 0) return unreadable(std::strerror(content->error));
  return std::string(kHeldNotEmpty) + ": " + content->found + " is in it";
}

}  // namespace files
