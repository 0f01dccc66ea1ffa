/*
 * Turns guest paths into host files without letting them leave two directory trees. classify_path
 * decides by text alone whether a path names a tree file, a scheme or a scheme registration, and
 * gives tree files a path relative to the top. open_file resolves that path under the tree's
 * directory descriptor, so Namespace::open must have succeeded first. path_in_tree goes the other
 * way, from an open descriptor back to a guest path. AsUser is separate: it switches the calling
 * thread's file-system identity for as long as it lives.
 */
#include "namespace.hpp"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/fsuid.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace kernel {

namespace {

constexpr std::string_view FILE_PREFIX = "file:";
constexpr std::string_view INITFS_PREFIX = "initfs:";

std::string join(std::string_view dir, std::string_view name) {
  std::string out(dir);
  if (out.empty() || out.back() != '/') out += '/';
  out += name;
  return out;
}

}  // namespace

// "//etc/passwd" becomes "etc/passwd"; "/" and "" become ".". Any ".." is left in place for
// open_file to resolve.
std::string tree_relative(std::string_view path) {
  std::size_t start = path.find_first_not_of('/');
  if (start == std::string_view::npos) return ".";
  return std::string(path.substr(start));
}

// Keeps a stack of components: "/a//b/../c/" pushes a and b, drops b at "..", pushes c and gives
// "/a/c". Links are not consulted, so the result may differ from what the host would resolve.
std::string normalize_path(std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) slash = path.size();
    std::string_view part = path.substr(start, slash - start);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = slash + 1;
  }
  std::string out;
  for (std::string_view part : parts) {
    out += '/';
    out += part;
  }
  return out.empty() ? "/" : out;
}

// The order of the tests matters. "file:" is stripped before the search for a colon, so "file:a:b"
// is a file called "a:b", while "sys:time" is a scheme and "a/b:c" a plain file.
std::optional<PathTarget> classify_path(std::string_view path, std::string_view cwd) {
  if (path.empty() || path.size() > MAX_PATH) return std::nullopt;
  if (path.find('\0') != std::string_view::npos) return std::nullopt;
  if (path.starts_with(INITFS_PREFIX))
    return PathTarget{PathTarget::InitfsTree, "", tree_relative(path.substr(INITFS_PREFIX.size()))};
  if (path.starts_with(FILE_PREFIX)) path.remove_prefix(FILE_PREFIX.size());
  else if (path.front() == ':')
    return PathTarget{PathTarget::Register, std::string(path.substr(1)), ""};
  else {
    // A colon before any slash makes the text before it a scheme name.
    std::size_t colon = path.find(':');
    std::size_t slash = path.find('/');
    if (colon != std::string_view::npos && (slash == std::string_view::npos || colon < slash))
      return PathTarget{PathTarget::Scheme, std::string(path.substr(0, colon)),
                        std::string(path.substr(colon + 1))};
  }
  // Reached with nothing left when the path was just "file:"; front() below needs at least one
  // character.
  if (path.empty()) return std::nullopt;
  if (path.front() == '/') return PathTarget{PathTarget::RootTree, "", tree_relative(path)};
  // With CWD "/home", "x" becomes "home/x".
  return PathTarget{PathTarget::RootTree, "", tree_relative(join(cwd, path))};
}

namespace {

// The host kernel's own supplementary groups, taken once.
const std::vector<gid_t>& own_groups() {
  static const std::vector<gid_t> groups = [] {
    // The first call only asks for the count. Failure gives -1, which max turns into 0 before the
    // cast can make it a huge size.
    std::vector<gid_t> list(static_cast<std::size_t>(std::max(getgroups(0, nullptr), 0)));
    int n = getgroups(static_cast<int>(list.size()), list.data());
    list.resize(static_cast<std::size_t>(std::max(n, 0)));
    return list;
  }();
  return groups;
}

// Credentials are per thread in Linux: the raw call changes only this one,
// where the library's setgroups would change every thread.
void set_groups(const std::vector<gid_t>& groups) {
  syscall(SYS_setgroups, groups.size(), groups.data());
}

}  // namespace

// When UID is already the effective user nothing changes, and the destructor then restores
// nothing. Otherwise own_groups must run before the groups are cleared, or its one-time copy would
// record the empty list.
AsUser::AsUser(std::uint32_t uid) {
  if (uid == geteuid()) return;
  // The guest user has no groups of its own beyond the one of its number.
  own_groups();
  set_groups({});
  setfsgid(uid);
  setfsuid(uid);
  switched_ = true;
}

// Returns to the effective ids, not to whatever was in force before, so objects for different
// users must not be nested on one thread. It must also run on the thread that made the switch.
AsUser::~AsUser() {
  if (!switched_) return;
  setfsuid(geteuid());
  setfsgid(getegid());
  set_groups(own_groups());
}

// "a/b/" gives "a" and "b"; "x" gives "." and "x". "/" leaves an empty leaf and fails.
bool split_leaf(const std::string& path, std::string& directory, std::string& leaf) {
  std::string trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  std::size_t slash = trimmed.rfind('/');
  leaf = slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
  directory = slash == std::string::npos ? "." : trimmed.substr(0, slash);
  // "/x" leaves an empty directory part, which means the top of the tree.
  if (directory.empty()) directory = ".";
  return !leaf.empty() && leaf != "." && leaf != "..";
}

namespace {

// Links in the tree's own path are resolved because /proc reports descriptors by resolved names,
// and path_in_tree compares the two as text. If resolving fails, the path is used as given.
std::string real_path(const std::string& path) {
  char resolved[PATH_MAX];
  return realpath(path.c_str(), resolved) ? std::string(resolved) : path;
}

// The host path an open descriptor stands for.
std::string descriptor_path(int fd) {
  char target[PATH_MAX];
  std::string link = "/proc/self/fd/" + std::to_string(fd);
  ssize_t n = readlink(link.c_str(), target, sizeof target);
  // A name that filled the buffer may have been cut: no answer then.
  if (n <= 0 || static_cast<std::size_t>(n) >= sizeof target) return "";
  return std::string(target, static_cast<std::size_t>(n));
}

}  // namespace

std::string Namespace::path_in_tree(Tree tree, int fd) const {
  const std::string& top = tree == Tree::Root ? root_host_path_ : initfs_host_path_;
  std::string path = descriptor_path(fd);
  if (path == top) return "/";
  // A top of "/" already ends in the slash that the next test looks for after the prefix. That
  // test keeps "/srv/rootfs/x" from passing as part of "/srv/root", whereas "/srv/root/etc" gives
  // "/etc".
  if (top == "/") return path;
  if (path.size() <= top.size() || path.compare(0, top.size(), top) != 0 || path[top.size()] != '/')
    return "";
  return path.substr(top.size());
}

int Namespace::open_parent(Tree tree, const std::string& path, std::string& leaf) const {
  std::string directory;
  if (!split_leaf(path, directory, leaf)) return -EINVAL;
  return open_file(tree, directory, O_PATH | O_DIRECTORY, 0);
}

bool Namespace::open(const std::string& root_dir, const std::string& initfs_dir,
                     std::string& error) {
  root_host_path_ = real_path(root_dir);
  initfs_host_path_ = real_path(initfs_dir);
  root_fd_ = ::open(root_dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (root_fd_ < 0) {
    error = "root directory " + root_dir + ": " + std::strerror(errno);
    return false;
  }
  initfs_fd_ = ::open(initfs_dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  // The root descriptor stays open on this failure; the destructor closes it.
  if (initfs_fd_ < 0) {
    error = "initfs directory " + initfs_dir + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

Namespace::~Namespace() {
  if (root_fd_ >= 0) close(root_fd_);
  if (initfs_fd_ >= 0) close(initfs_fd_);
}

int Namespace::open_file(Tree tree, const std::string& path, int linux_flags, unsigned mode) const {
  open_how how{};
  how.flags = static_cast<std::uint64_t>(linux_flags) | O_CLOEXEC;
  // O_TMPFILE includes the bits of O_DIRECTORY: test it whole.
  bool creates = (linux_flags & O_CREAT) || (linux_flags & O_TMPFILE) == O_TMPFILE;
  // openat2 refuses a nonzero mode with EINVAL unless the flags create a file.
  how.mode = creates ? mode : 0;
  // RESOLVE_IN_ROOT makes the tree's directory act as "/" for absolute paths, ".." and link
  // targets alike. RESOLVE_NO_MAGICLINKS refuses links like those in /proc/self/fd, which jump
  // straight to an object.
  how.resolve = RESOLVE_IN_ROOT | RESOLVE_NO_MAGICLINKS;
  long fd = syscall(SYS_openat2, tree_fd(tree), path.c_str(), &how, sizeof how);
  if (fd < 0) return -errno;
  return static_cast<int>(fd);
}

}  // namespace kernel
