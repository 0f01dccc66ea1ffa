// Names in the trees: unlink, mkdir, rename, chdir, getcwd, chmod, futimens.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/unique_fd.hpp"
#include "kernel/host_file.hpp"
#include "syscalls.hpp"

namespace syscalls {

using namespace velmora::abi;
using kernel::Namespace;
using kernel::PathTarget;

namespace {

constexpr unsigned DIRECTORY_MODE = 0755;
constexpr std::string_view FILE_PREFIX = "file:";

// A path of the root tree, for calls that change names: the initial file
// system is read-only and schemes have no names to change.
Outcome root_path(Context& ctx, int path_arg, std::string& path) {
  std::string text;
  std::int64_t err = 0;
  if (!read_path(ctx, ctx.arg(path_arg), ctx.arg(path_arg + 1), text, err)) return err;
  std::optional<PathTarget> target = kernel::classify_path(text, ctx.process.cwd);
  if (!target) return error(ERR_NOENT);
  if (target->kind == PathTarget::InitfsTree) return error(ERR_ROFS);
  if (target->kind != PathTarget::RootTree) return error(ERR_NOENT);
  path = target->rest;
  return 0;
}

// Runs OP(parent_fd, leaf) on the parent directory of PATH.
template <class Op>
Outcome at_parent(Context& ctx, const std::string& path, Op op) {
  std::string leaf;
  base::UniqueFd parent(ctx.kernel.names().open_parent(Namespace::Tree::Root, path, leaf));
  if (!parent.valid()) return error(static_cast<std::uint64_t>(-parent.release()));
  if (op(parent.get(), leaf.c_str()) != 0) return kernel::host_error(errno);
  return 0;
}

}  // namespace

Outcome sys_unlink(Context& ctx) {
  std::string path;
  if (Outcome o = root_path(ctx, 0, path); *o < 0) return o;
  kernel::AsUser as(ctx.process.uid);
  // One call removes files and empty directories alike.
  return at_parent(ctx, path, [](int dir, const char* leaf) {
    int r = unlinkat(dir, leaf, 0);
    if (r != 0 && errno == EISDIR) r = unlinkat(dir, leaf, AT_REMOVEDIR);
    return r;
  });
}

// Makes directory LEAF with exactly MODE: the host's umask may take bits away
// at creation, so the new directory is widened afterwards, never beyond MODE.
int make_directory(int dir, const char* leaf, unsigned mode) {
  if (mkdirat(dir, leaf, mode) != 0) return -1;
  base::UniqueFd fd(openat(dir, leaf, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.valid()) return -1;
  std::string self = "/proc/self/fd/" + std::to_string(fd.get());
  return ::chmod(self.c_str(), mode);
}

Outcome sys_mkdir(Context& ctx) {
  std::string path;
  if (Outcome o = root_path(ctx, 0, path); *o < 0) return o;
  std::uint64_t given = ctx.arg(2);
  unsigned mode = (given & MKDIR_MODE_GIVEN) ? static_cast<unsigned>(given & 0777) : DIRECTORY_MODE;
  mode &= ~ctx.process.umask;
  kernel::AsUser as(ctx.process.uid);
  return at_parent(ctx, path,
                   [mode](int dir, const char* leaf) { return make_directory(dir, leaf, mode); });
}

Outcome sys_rename(Context& ctx) {
  std::string from, to;
  if (Outcome o = root_path(ctx, 0, from); *o < 0) return o;
  if (Outcome o = root_path(ctx, 2, to); *o < 0) return o;
  kernel::AsUser as(ctx.process.uid);
  std::string to_leaf;
  base::UniqueFd to_dir(ctx.kernel.names().open_parent(Namespace::Tree::Root, to, to_leaf));
  if (!to_dir.valid()) return error(static_cast<std::uint64_t>(-to_dir.release()));
  return at_parent(ctx, from, [&](int dir, const char* leaf) {
    return renameat(dir, leaf, to_dir.get(), to_leaf.c_str());
  });
}

Outcome sys_chdir(Context& ctx) {
  std::string path;
  std::int64_t err = 0;
  std::string text;
  if (!read_path(ctx, ctx.arg(0), ctx.arg(1), text, err)) return err;
  std::optional<PathTarget> target = kernel::classify_path(text, ctx.process.cwd);
  if (!target || target->kind != PathTarget::RootTree) return error(ERR_NOENT);
  kernel::AsUser as(ctx.process.uid);
  base::UniqueFd fd(
      ctx.kernel.names().open_file(Namespace::Tree::Root, target->rest, O_PATH | O_DIRECTORY, 0));
  if (!fd.valid()) return error(static_cast<std::uint64_t>(-fd.release()));
  // Search permission, as a changed directory needs it, for the guest user
  // (AT_EACCESS: the file-system identity, not the host kernel's real user).
  if (faccessat(fd.get(), ".", X_OK, AT_EACCESS) != 0) return kernel::host_error(errno);
  // The directory's real name, links resolved; a name too long for the
  // host to tell is resolved by name alone instead.
  std::string where = ctx.kernel.names().path_in_tree(Namespace::Tree::Root, fd.get());
  if (where.empty()) where = kernel::normalize_path(target->rest);
  if (where.size() + FILE_PREFIX.size() > kernel::MAX_PATH) return error(ERR_NAMETOOLONG);
  ctx.process.cwd = where;
  return 0;
}

Outcome sys_getcwd(Context& ctx) {
  std::string text = std::string(FILE_PREFIX) + ctx.process.cwd;
  if (ctx.arg(1) < text.size()) return error(ERR_RANGE);
  if (!ctx.tracee().write(ctx.arg(0), text.data(), text.size())) return error(ERR_FAULT);
  return static_cast<std::int64_t>(text.size());
}

Outcome sys_chmod(Context& ctx) {
  std::string path;
  if (Outcome o = root_path(ctx, 0, path); *o < 0) return o;
  // Set-user-ID, set-group-ID and sticky bits never reach a host file: a
  // guest must not leave a program that runs as its owner for host users.
  std::uint64_t mode = ctx.arg(2) & 0777;
  std::uint64_t owner_plus_one = ctx.arg(3);
  // Giving a file away is the superuser's alone.
  if (owner_plus_one && ctx.process.uid != 0) return error(ERR_PERM);
  kernel::AsUser as(ctx.process.uid);
  base::UniqueFd fd(ctx.kernel.names().open_file(Namespace::Tree::Root, path, O_PATH, 0));
  if (!fd.valid()) return error(static_cast<std::uint64_t>(-fd.release()));
  std::string self = "/proc/self/fd/" + std::to_string(fd.get());
  int result = 0;
  if (owner_plus_one) {
    auto owner = static_cast<uid_t>(owner_plus_one - 1);
    result = fchownat(fd.get(), "", owner, owner, AT_EMPTY_PATH);
  }
  if (result == 0) result = ::chmod(self.c_str(), static_cast<mode_t>(mode));
  return result == 0 ? Outcome(0) : kernel::host_error(errno);
}

Outcome sys_futimens(Context& ctx) {
  kernel::FileRef file = ctx.process.fds.get(static_cast<std::int64_t>(ctx.arg(0)));
  if (!file) return error(ERR_BADF);
  struct Time {
    std::int64_t seconds;
    std::int64_t nanoseconds;
  } times[2];
  bool now = ctx.arg(1) == 0;
  if (!now && !ctx.tracee().read(ctx.arg(1), times, sizeof times)) return error(ERR_FAULT);
  timespec host[2];
  for (int i = 0; i < 2; ++i) host[i] = {times[i].seconds, times[i].nanoseconds};
  kernel::AsUser as(ctx.process.uid);
  return file->set_times(ctx, now ? nullptr : host);
}

}  // namespace syscalls
