// Random changes to a tree of folders and files, from a seed, with no pause between them: what a
// build, an unpacker, a file manager's "new folder with selection" or a busy user does at once.
//
// The operations: files made, appended to, renamed or moved, deleted; folders made, renamed,
// moved, deleted with everything in them; folders moved into a folder made an instant before
// (also after a rename, or into one renamed as soon as it was made). Each step is one or a few
// system calls; a step whose target name is taken is left out (renames never replace).
//
// The generator keeps its own picture of the tree to choose targets in constant time; the disk
// is the truth the tests compare against, never this picture.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace live_testing {

class Churn {
 public:
  // Changes happen below `root`, a folder that exists.
  Churn(std::string root, uint32_t seed);

  // Makes `folders` folders (nested up to a few levels) and `files` files among them.
  void make_tree(size_t folders, size_t files);
  // Runs `operations` random steps, one after the other.
  void run(size_t operations);

  size_t folders() const { return folders_.size(); }
  size_t files() const { return files_.size(); }

 private:
  struct Node {
    std::string name;
    uint32_t parent;
    bool is_dir;
    bool alive = true;
    uint32_t slot = 0;            // its place in folders_ or files_
    std::vector<uint32_t> kids{};  // may hold nodes that moved away or died: checked on use
  };

  std::string path(uint32_t node) const;
  std::string child_path(uint32_t folder, const std::string& name) const;
  uint32_t add(uint32_t parent, std::string name, bool is_dir);
  void reparent(uint32_t node, uint32_t parent, std::string name);
  void forget(uint32_t node);  // with everything below it
  bool is_within(uint32_t node, uint32_t ancestor) const;
  size_t count_below(uint32_t folder, size_t cap) const;
  uint32_t any_folder();
  std::string fresh_name(char kind);

  bool make_file(uint32_t folder);
  bool append();
  bool delete_file();
  bool move_file();
  bool make_folder(uint32_t folder);
  bool move_folder();
  bool move_into_new_folder(int variant);
  bool delete_folder();

  std::string root_;
  std::mt19937 random_;
  std::vector<Node> nodes_;      // node 0 is the root
  std::vector<uint32_t> folders_;  // live folders, the root included
  std::vector<uint32_t> files_;
};

}  // namespace live_testing
