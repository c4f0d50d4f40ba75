// The check, at the moment of each move, that a batch item may go to the Trash: nothing the
// program does may cost the user the last copy of a file's content.
//
// An item the page sent with what it relies on (reliance.h) is checked right before its own
// move, with the process's MoveGate held by the caller for the whole batch. Nothing checked for
// an earlier item, no hash read before and no file time stands for the bytes at the move: only
// what the batch itself moved is carried from one item to the next.
// - a copy: the item and one of its group's other copies are read now and compared byte for byte
//   (same_bytes.h). That copy must be another file (device and inode), reached with no symbolic
//   link on its path (link_free_path.h; a file seen through an overlay's merged view is the file in
//   its own layer, and that one must stay too), outside every Trash (the one rule,
//   base/path/trash_rule.h: by its path in its normal spelling, and by the identity of every
//   folder on its way), and not on its way out: not the item or below it, not at or below an
//   item of this batch still to move, not moved before. When no copy holds its bytes, the item is
//   held back, as changed when its own bytes no longer have the hash it was verified with.
// - an audited file: compared byte for byte, like a copy, with the copy its folder's audit matched
//   it with. Which copy that is comes from one audit of the folder per batch and setting, made at
//   the first of its files to move with what is on its way out counted as no copy
//   (audit/not_a_copy.h); the audit names the copy, the comparison at the move decides.
// - an audited folder: audited again at its own move, with the batch's items still to move and
//   everything moved before counted as no copy; it goes only when every file found in it is
//   covered. The files of it that this batch or one before already moved, which the index lists
//   until the batch is over, are passed over where nothing is at their place now (not_a_copy.h):
//   known by the path the page sent, the path moved (the gate's record, at or below), or the
//   folder's device and inode with the name moved from it, so another spelling of a folder on the
//   way does not hide them. The audit's record is read as it is (AuditOut), not from a reply's text. A folder
//   audited with its dot files left unchecked goes only when the audit now leaves no more of them
//   unchecked than the user accepted: a dot file saved there since is checked by nobody.
// - an empty folder: it holds nothing but empty folders now (empty_tree.h).
// Whether a copy is on its way out is asked by path, which is cheap, and by identity, which
// decides: the device and inode of the copy and of every folder on its way against those of the
// batch's items and of everything moved before. A spelling never hides that a copy goes: a
// folder the index spells with U+FFFD (its name is not UTF-8) while the batch holds its bytes, a
// path with "//", a bind mount of a folder that goes.
// The costly half of the next items' checks, reading the files, is made ahead on workers while the
// item before them moves (check_ahead.h); at an item's move only what proves that nothing
// changed since is left (the files' leases unbroken, no name on either way changed), with what
// the batch did meanwhile. Whatever that does not prove, the item is checked whole at its move.
// An item found not there at all has nothing left to lose; it passes, and the move tells that it
// was gone. A check that fails holds the item back with the reason in words. The items are taken
// in batch order, and one held back stays: of two copies of one file in a batch, the first is
// held (its twin is still to go) and the second then goes, its twin staying.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "features/analysis/audit/not_a_copy.h"
#include "features/files/check_ahead.h"
#include "features/files/link_free_path.h"
#include "features/files/move_gate.h"
#include "features/files/reliance.h"
#include "base/path/trash_rule.h"

namespace files {

inline constexpr const char* kHeldNoCopy = "no identical copy would stay outside the Trash";
inline constexpr const char* kHeldChanged = "it changed since it was verified";
inline constexpr const char* kHeldLink = "it is reached through a symbolic link now";
inline constexpr const char* kHeldAuditStale = "audited again, it no longer has a verified copy elsewhere";
inline constexpr const char* kHeldNoAudit = "it cannot be audited again";
inline constexpr const char* kHeldDotfilesAdded = "dot files were added since the audit";
inline constexpr const char* kHeldDotfilesUnknown = "how many dot files were left unchecked at the audit is not known";
inline constexpr const char* kHeldNotEmpty = "it is no longer empty";

// What an audit made now found.
struct AuditFinding {
  std::string error;   // why it gave no answer; empty when it did
  bool whole = false;  // every file of the folder was found covered
  // The files found covered, each with the copy that stood for it (empty: an empty file).
  std::unordered_map<std::string, std::string> safe;
  uint64_t skipped_dotfiles = 0;  // the dot files it left unchecked
};

// Audits `folder` now, counting no copy that `not_copy` refuses.
using AuditAgain =
    std::function<AuditFinding(const std::string& folder, bool ignore_dotfiles, const audit::NotACopy& not_copy)>;

struct GuardSetup {
  MoveGate* gate = &MoveGate::process();
  AuditAgain audit;  // none: an item that relies on an audit is held back
  std::shared_ptr<const paths::TrashRule> trash = paths::TrashRule::system();
  std::shared_ptr<const platform::OverlayLayers> layers = platform::OverlayLayers::system();
  unsigned threads = 0;  // for reading and checking ahead (0: the online processors, at most 8)
};

class BatchGuard {
 public:
  // `paths` as the page sent them; `targets` where each is (trash_target.h), empty for one known
  // to be gone. Hints the files the copies rely on to the page cache (read_ahead.h).
  BatchGuard(std::span<const std::string> paths, std::span<const std::string> targets, const Reliances& reliances,
             const GuardSetup& setup);
  ~BatchGuard();

  // Right before item `i` moves, items taken in order: why it must stay, or none.
  std::optional<std::string> hold(size_t i);

  // The item last let go by hold() as its check found it, until its move: its identity and those
  // of the folders on its way from "/", shown current by that check. None when it was not
  // looked at (sent without a reliance, or not there).
  struct CheckedItem {
    platform::FileKey self;
    std::vector<platform::FileKey> folders;
  };
  const std::optional<CheckedItem>& checked() const { return checked_; }

  // Item `i` went to the Trash: the gate records its path and its identity from the batch's start.
  // Why the other processes of the data folder could not be told (a full disk), or none.
  [[nodiscard]] std::optional<std::string> moved(size_t i);

 private:
  struct Planned {
    const Reliance* reliance = nullptr;  // none: the user's own pick
    std::string sent;                    // the path as sent, normal spelling
    std::string folder;                  // an audited item's folder, normal spelling
    bool audited_file = false;           // a file of an audited folder, not the folder itself
  };
  static Planned plan_of(const std::string& path, const std::string& target, const Reliances& reliances);

  void ask_ahead(size_t from);
  std::optional<AheadAsk> ahead_ask(size_t i) const;
  bool confirmed(size_t i, AheadFinding& found);
  const AuditFinding& finding_for(size_t i);
  const AuditFinding* known_finding(size_t i) const;
  void take_in_moved();
  const std::string* safe_copy(const AuditFinding& finding, size_t i) const;
  std::optional<std::string> hold_copy(size_t i, const LinkFreeFile& item, const Reliance& reliance);
  std::optional<std::string> hold_audited(size_t i, const LinkFreeFile& item, const Reliance& reliance);
  std::optional<std::string> hold_audited_file(size_t i, const LinkFreeFile& item);
  std::optional<std::string> hold_audited_folder(const Reliance& reliance);
  std::optional<std::string> hold_empty(const LinkFreeFile& item);
  bool leaving(std::string_view path) const;
  bool leaving_key(const platform::FileKey& key) const;
  bool moved_away(std::string_view path) const;
  audit::NotACopy not_copy() const;
  bool copy_name_may_stay(const std::string& copy, size_t i) const;
  bool copy_file_may_stay(size_t i, const LinkFreeFile& item, const LinkFreeFile& file) const;
  bool layer_may_stay(size_t i, const LinkFreeFile& item, const LinkFreeFile& file) const;
  bool stays(const std::string& copy, size_t i, const LinkFreeFile& item) const;

  std::span<const std::string> paths_;
  std::span<const std::string> targets_;
  const GuardSetup& setup_;
  std::vector<std::optional<platform::FileKey>> keys_;       // of each target when the batch began
  std::vector<Planned> plan_;
  // Targets not yet decided (one that went with its folder stays here: it is on its way out too).
  PathMap<int> pending_paths_;
  std::unordered_map<platform::FileKey, int, platform::FileKeyHash> pending_keys_;
  // What this batch moved, as the page spelled it, and by each folder's identity the names moved
  // from it (all those names in one set, which rules out most paths without a stat).
  PathSet moved_spelled_;
  std::unordered_map<platform::FileKey, std::unordered_set<std::string>, platform::FileKeyHash> moved_places_;
  std::unordered_set<std::string> moved_names_;
  // Moved since an audit last took them in, each with the folder it was checked in.
  std::vector<std::pair<size_t, std::optional<platform::FileKey>>> went_;
  bool audits_ = false;  // an item relies on an audit
  std::optional<CheckedItem> checked_;
  mutable LinkFreeFolders folders_;  // the batch's folders, each walked once
  // The audits that name the copies of audited files, by (folder, setting): one per batch.
  std::map<std::pair<std::string, bool>, AuditFinding> matches_;
  mutable const std::pair<const std::pair<std::string, bool>, AuditFinding>* last_finding_ = nullptr;
  // The checks ahead, when the batch has more than one item to check (the watch outlives them).
  std::unique_ptr<WayWatch> watch_;
  std::unique_ptr<CheckAhead> ahead_;
  size_t window_ = 0;  // how many items ahead are checked
  size_t asked_to_ = 0;  // the items before it were asked ahead, when they could be
  std::optional<AheadFinding> moving_;  // what the item let go last relied on, until its move is done
};

}  // namespace files
