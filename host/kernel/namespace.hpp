// The name space: how an open path is routed, and the two host directory
// trees (the root and the initial file system) that paths are confined to.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kernel {

constexpr std::size_t MAX_PATH = 4096;

struct PathTarget {
  enum Kind {
    RootTree,    // a file in the root tree ("/...", "file:...", relative)
    InitfsTree,  // a file in the initial file system ("initfs:...")
    Register,    // ":name": register a scheme
    Scheme,      // "name:rest": a kernel or daemon scheme
  } kind;
  std::string scheme;  // Register and Scheme: the scheme's name
  // RootTree and InitfsTree: the path inside the tree, relative to its top
  // ("." for the top itself). Scheme: the text after the colon, unchanged.
  std::string rest;
};

// Routes PATH as open sees it. Relative root-tree paths are taken from CWD,
// an absolute path inside the root tree. Fails for empty paths and paths
// with NUL bytes, which could name something else on the host.
std::optional<PathTarget> classify_path(std::string_view path, std::string_view cwd);

// Joins a tree-relative path the way the host's resolver wants it: no
// leading slash, "." for the top.
std::string tree_relative(std::string_view path);

// PATH (inside a tree) with ".", ".." and repeated slashes resolved by
// name alone, ".." at the top staying there; absolute, "/" for the top.
std::string normalize_path(std::string_view path);

// Host file operations made on behalf of velmora user UID run with that
// user's file-system identity, so the host's permission checks apply to it
// and the files it creates are its own. Without the right to switch (a host
// kernel run by an ordinary user) everything runs as that user.
class AsUser {
 public:
  explicit AsUser(std::uint32_t uid);
  ~AsUser();
  AsUser(const AsUser&) = delete;
  AsUser& operator=(const AsUser&) = delete;

 private:
  bool switched_ = false;
};

// Splits PATH into its directory and last component; the directory is "."
// when there is none. Fails for a last component of "", "." or "..".
bool split_leaf(const std::string& path, std::string& directory, std::string& leaf);

class Namespace {
 public:
  enum class Tree { Root, Initfs };

  // Opens both trees; false with a message when one is not a directory.
  bool open(const std::string& root_dir, const std::string& initfs_dir, std::string& error);
  ~Namespace();

  // Opens PATH inside TREE with Linux open flags; ".." at the top stays at
  // the top and symbolic links resolve inside the tree. Returns the host
  // descriptor or the negated host errno.
  int open_file(Tree tree, const std::string& path, int linux_flags, unsigned mode) const;
  // Opens the directory that holds PATH's last component, returned in LEAF.
  int open_parent(Tree tree, const std::string& path, std::string& leaf) const;
  int tree_fd(Tree tree) const { return tree == Tree::Root ? root_fd_ : initfs_fd_; }
  // The path inside TREE of the open host descriptor FD, "/" for the top;
  // empty if FD lies outside the tree.
  std::string path_in_tree(Tree tree, int fd) const;

 private:
  int root_fd_ = -1;
  int initfs_fd_ = -1;
  std::string root_host_path_;
  std::string initfs_host_path_;
};

}  // namespace kernel
