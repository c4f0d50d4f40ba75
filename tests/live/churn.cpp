/*
 * Applies random changes to a real tree under root_ and mirrors each successful step in an
 * in-memory model. Nodes live in nodes_ and are never erased. folders_ and files_ hold the live
 * ones, so a random target is one index away, and each node's slot says where it sits in its list.
 * Most steps make the system call first and touch the model only if it succeeds, so a taken name
 * just returns false. Paths are rebuilt from the parent chain on each use, so they follow renames.
 * kids may keep nodes that moved away or died, so every walk checks alive and parent.
 */
#include "churn.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

namespace live_testing {

namespace {

// Writes `bytes` bytes to the file at `path` opened with `flags`; false when it cannot be opened.
bool write_bytes(const std::string& path, int flags, size_t bytes) {
  // Mode 0644 only matters with O_CREAT; the caller's flags choose create or append.
  const int fd = ::open(path.c_str(), flags | O_WRONLY | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  // One 8192-byte buffer of 'x' is shared by all calls and written in chunks.
  static const std::string filler(8192, 'x');
  for (size_t left = bytes; left > 0;) {
    const ssize_t n = ::write(fd, filler.data(), std::min(left, filler.size()));
    // A failed or zero-length write ends the loop; the result still reports only that the file
    // opened.
    if (n <= 0) break;
    left -= size_t(n);
  }
  ::close(fd);
  return true;
}

bool rename_no_replace(const std::string& from, const std::string& to) {
  // RENAME_NOREPLACE makes renameat2 fail when the target name exists, so nothing is ever
  // overwritten.
  return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0;
}

}  // namespace

Churn::Churn(std::string root, uint32_t seed) : root_(std::move(root)), random_(seed) {
  // The root node has an empty name, is its own parent, and has slot 0, matching its place in
  // folders_ below.
  nodes_.push_back(Node{"", 0, true});
  folders_.push_back(0);
}

std::string Churn::path(uint32_t node) const {
  // Recursion stops at node 0, whose path is root_ itself.
  if (node == 0) return root_;
  return path(nodes_[node].parent) + "/" + nodes_[node].name;
}

std::string Churn::child_path(uint32_t folder, const std::string& name) const { return path(folder) + "/" + name; }

uint32_t Churn::add(uint32_t parent, std::string name, bool is_dir) {
  // The new node's number is its index in nodes_, and its slot is its index in folders_ or files_.
  const auto node = uint32_t(nodes_.size());
  std::vector<uint32_t>& list = is_dir ? folders_ : files_;
  nodes_.push_back(Node{std::move(name), parent, is_dir, true, uint32_t(list.size())});
  list.push_back(node);
  nodes_[parent].kids.push_back(node);
  return node;
}

void Churn::reparent(uint32_t node, uint32_t parent, std::string name) {
  nodes_[node].parent = parent;
  nodes_[node].name = std::move(name);
  // The old parent's kids still holds the node; walks skip it because its parent no longer
  // matches.
  nodes_[parent].kids.push_back(node);
}

void Churn::forget(uint32_t node) {
  std::vector<uint32_t> stack{node};
  while (!stack.empty()) {
    const uint32_t n = stack.back();
    stack.pop_back();
    Node& gone = nodes_[n];
    // A node reached twice, through a stale kids entry, is handled once.
    if (!gone.alive) continue;
    gone.alive = false;
    std::vector<uint32_t>& list = gone.is_dir ? folders_ : files_;
    // Swap-removes the node from its list. With files_ {4, 9, 12}, removing 9 at slot 1 moves 12
    // into slot 1, sets its slot to 1, and leaves {4, 12}. Removing the last entry writes it onto
    // itself before the pop.
    const uint32_t last = list.back();
    list[gone.slot] = last;
    nodes_[last].slot = gone.slot;
    list.pop_back();
    // Only kids whose parent is still n die with it; moved-away nodes stay alive.
    for (uint32_t kid : gone.kids)
      if (nodes_[kid].parent == n) stack.push_back(kid);
  }
}

bool Churn::is_within(uint32_t node, uint32_t ancestor) const {
  // A node counts as within itself; the walk ends at the root, whose parent is itself.
  for (uint32_t n = node;; n = nodes_[n].parent) {
    if (n == ancestor) return true;
    if (n == 0) return false;
  }
}

size_t Churn::count_below(uint32_t folder, size_t cap) const {
  size_t count = 0;
  std::vector<uint32_t> stack{folder};
  // Stops once count passes cap, so a large subtree costs little; past cap the result is only
  // known to exceed it.
  while (!stack.empty() && count <= cap) {
    const uint32_t n = stack.back();
    stack.pop_back();
    for (uint32_t kid : nodes_[n].kids)
      if (nodes_[kid].alive && nodes_[kid].parent == n) {
        ++count;
        stack.push_back(kid);
      }
  }
  return count;
}

uint32_t Churn::any_folder() { return folders_[random_() % folders_.size()]; }

// Names come from a small set, so that names are taken again soon after they were freed.
std::string Churn::fresh_name(char kind) { return std::string(1, kind) + std::to_string(random_() % 64); }

bool Churn::make_file(uint32_t folder) {
  std::string name = fresh_name('f');
  // O_EXCL fails on a taken name, leaving the model as it was; sizes run from 0 to 5999 bytes.
  if (!write_bytes(child_path(folder, name), O_CREAT | O_EXCL, random_() % 6000)) return false;
  add(folder, std::move(name), false);
  return true;
}

bool Churn::append() {
  if (files_.empty()) return false;
  // Appends 1 to 3000 bytes; the model holds no sizes, so it is not touched.
  return write_bytes(path(files_[random_() % files_.size()]), O_APPEND, 1 + random_() % 3000);
}

bool Churn::delete_file() {
  if (files_.empty()) return false;
  const uint32_t file = files_[random_() % files_.size()];
  if (::unlink(path(file).c_str()) != 0) return false;
  forget(file);
  return true;
}

bool Churn::move_file() {
  if (files_.empty()) return false;
  const uint32_t file = files_[random_() % files_.size()];
  // Half the time the file is renamed in its own folder.
  const uint32_t to = random_() % 2 ? nodes_[file].parent : any_folder();
  std::string name = fresh_name('f');
  if (!rename_no_replace(path(file), child_path(to, name))) return false;
  reparent(file, to, std::move(name));
  return true;
}

bool Churn::make_folder(uint32_t folder) {
  std::string name = fresh_name('d');
  if (::mkdir(child_path(folder, name).c_str(), 0755) != 0) return false;
  add(folder, std::move(name), true);
  return true;
}

bool Churn::move_folder() {
  if (folders_.size() < 2) return false;
  const uint32_t folder = any_folder();
  // One time in three the folder is only renamed in place.
  const uint32_t to = random_() % 3 == 0 ? nodes_[folder].parent : any_folder();
  // The root never moves, and a folder never moves into itself or its own subtree, which keeps the
  // model's parent chains free of loops.
  if (folder == 0 || is_within(to, folder)) return false;
  std::string name = fresh_name('d');
  if (!rename_no_replace(path(folder), child_path(to, name))) return false;
  reparent(folder, to, std::move(name));
  return true;
}

// A folder made, and an entry moved into it at once: 0 as it is; 1 after renaming the entry in
// place; 2 into the new folder renamed first.
bool Churn::move_into_new_folder(int variant) {
  const bool folder_moves = random_() % 3 != 0;
  // A folder entry needs a folder besides the root; a file entry needs any file.
  if ((folder_moves && folders_.size() < 2) || (!folder_moves && files_.empty())) return false;
  uint32_t entry = folder_moves ? any_folder() : files_[random_() % files_.size()];
  const uint32_t parent = any_folder();
  if (entry == 0 || is_within(parent, entry)) return false;
  if (variant == 1) {
    std::string name = fresh_name('r');
    if (!rename_no_replace(path(entry), child_path(nodes_[entry].parent, name))) return false;
    reparent(entry, nodes_[entry].parent, std::move(name));
  }
  if (!make_folder(parent)) return false;
  // make_folder's add() pushed the new node last.
  uint32_t made = nodes_.size() - 1;
  if (variant == 2) {
    std::string name = fresh_name('m');
    // Once the new folder exists, the step counts as done even when a later rename is skipped.
    if (!rename_no_replace(path(made), child_path(parent, name))) return true;
    reparent(made, parent, std::move(name));
  }
  // Copied, because reparent() overwrites nodes_[entry].name while it is passed.
  std::string name = nodes_[entry].name;
  if (!rename_no_replace(path(entry), child_path(made, name))) return true;
  reparent(entry, made, std::move(name));
  return true;
}

bool Churn::delete_folder() {
  const uint32_t folder = any_folder();
  // Subtrees over 40 entries are kept; count_below stops counting soon after 40.
  if (folder == 0 || count_below(folder, 40) > 40) return false;  // keeps the tree from emptying
  std::error_code ec;
  // The error_code overload reports failure instead of throwing.
  std::filesystem::remove_all(path(folder), ec);
  if (ec) return false;
  forget(folder);
  return true;
}

void Churn::make_tree(size_t folders, size_t files) {
  while (folders_.size() <= folders) make_folder(any_folder());
  while (files_.size() < files) make_file(any_folder());
}

void Churn::run(size_t operations) {
  for (size_t done = 0; done < operations; ++done) {
    // Shares per 100 picks: 22 make a file, 15 append, 12 delete a file, 10 move a file, 8 make a
    // folder, 10 move a folder, 17 move into a new folder, and 6 delete a folder. pick % 3 picks
    // the variant.
    const uint32_t pick = random_() % 100;
    if (pick < 22)
      make_file(any_folder());
    else if (pick < 37)
      append();
    else if (pick < 49)
      delete_file();
    else if (pick < 59)
      move_file();
    else if (pick < 67)
      make_folder(any_folder());
    else if (pick < 77)
      move_folder();
    else if (pick < 94)
      move_into_new_folder(int(pick % 3));
    else
      delete_folder();
  }
}

}  // namespace live_testing
