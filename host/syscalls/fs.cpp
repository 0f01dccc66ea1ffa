// Files and descriptors: open, close, read, write, lseek, fstat, dup2, pipe,
// and the creation mask.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "kernel/host_file.hpp"
#include "kernel/kernel_schemes.hpp"
#include "kernel/link_file.hpp"
#include "kernel/pipe.hpp"
#include "syscalls.hpp"

namespace syscalls {

using namespace velmora::abi;
using kernel::FileRef;
using kernel::Namespace;
using kernel::PathTarget;

namespace {

constexpr unsigned CREATE_MODE = 0644;
// Rounds of "create exclusively, else open what is there" before a plain
// create is taken, for a name that keeps appearing and vanishing.
constexpr int CREATE_ROUNDS = 8;

int linux_open_flags(std::uint64_t flags) {
  int out = 0;
  if (flags & OPEN_FOR_STAT) {
    out = O_PATH;
  } else {
    out = static_cast<int>(flags & OPEN_ACCMODE);
    if (flags & OPEN_CREAT) out |= O_CREAT;
    if (flags & OPEN_EXCL) out |= O_EXCL;
    if (flags & OPEN_TRUNC) out |= O_TRUNC;
    if (flags & OPEN_APPEND) out |= O_APPEND;
  }
  if (flags & OPEN_DIRECTORY) out |= O_DIRECTORY;
  if (flags & (OPEN_LINUX_NOFOLLOW | OPEN_NO_FOLLOW)) out |= O_NOFOLLOW;
  // A status-only open takes no other flags.
  return (out & O_PATH) ? out : (out | O_NOCTTY);
}

bool writes(std::uint64_t flags) {
  return (flags & OPEN_FOR_STAT) == 0 &&
         ((flags & OPEN_ACCMODE) != OPEN_RDONLY || (flags & (OPEN_CREAT | OPEN_TRUNC)));
}

Outcome install(Context& ctx, FileRef file) {
  int fd = ctx.process.fds.add(std::move(file));
  if (fd < 0) return error(ERR_MFILE);
  return fd;
}

// The library makes a symbolic link by creating it exclusively, unfollowed,
// and writing its target.
bool creates_link(std::uint64_t flags) {
  constexpr std::uint64_t LINK = OPEN_NO_FOLLOW | OPEN_CREAT | OPEN_EXCL | OPEN_WRONLY;
  return (flags & (OPEN_NO_FOLLOW | OPEN_CREAT | OPEN_EXCL | OPEN_ACCMODE)) == LINK;
}

Outcome open_pending_link(Context& ctx, Namespace::Tree tree, const std::string& path) {
  std::string leaf;
  int parent = ctx.kernel.names().open_parent(tree, path, leaf);
  if (parent < 0) return error(static_cast<std::uint64_t>(-parent));
  // An empty placeholder takes the name at once, so the creation is exclusive.
  int placeholder = openat(parent, leaf.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (placeholder < 0) {
    int err = errno;
    ::close(parent);
    return kernel::host_error(err);
  }
  ::close(placeholder);
  return install(ctx, std::make_shared<kernel::PendingLinkFile>(parent, leaf, ctx.process.uid));
}

// A no-follow open that found a link: the link itself, reading as its target.
Outcome open_link_itself(Context& ctx, Namespace::Tree tree, const std::string& path) {
  int fd = ctx.kernel.names().open_file(tree, path, O_PATH | O_NOFOLLOW, 0);
  if (fd < 0) return error(static_cast<std::uint64_t>(-fd));
  std::string target;
  if (!kernel::read_link(fd, target)) {
    ::close(fd);
    return error(ERR_LOOP);
  }
  return install(ctx, std::make_shared<kernel::SymlinkFile>(fd, std::move(target)));
}

// The mode a file created by this open gets: the caller's (or the default)
// less the process's creation mask. Set-user-ID, set-group-ID and sticky bits
// never reach host files.
unsigned creation_mode(Context& ctx, std::uint64_t flags) {
  unsigned mode =
      (flags & OPEN_MODE_GIVEN) ? static_cast<unsigned>(ctx.arg(3) & 0777) : CREATE_MODE;
  return mode & ~ctx.process.umask;
}

bool is_directory(int fd) {
  struct stat st;
  return ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
}

// Opens with O_CREAT so that a file this call creates ends with exactly MODE.
// The host's own umask may take bits away at creation, so a created file is
// widened to MODE afterwards: it is never more open than MODE at any moment.
// Whether this call created the file is known only from an exclusive create,
// so a plain create is one, or an open of what is already there.
int open_creating(const Namespace& names, Namespace::Tree tree, const std::string& path,
                  int linux_flags, unsigned mode) {
  bool exclusive = (linux_flags & O_EXCL) != 0;
  for (int round = 0; round < CREATE_ROUNDS; ++round) {
    int fd = names.open_file(tree, path, linux_flags | O_EXCL, mode);
    if (fd >= 0) {
      // The new file is ours alone, so widening it cannot fail for want of rights.
      if (::fchmod(fd, mode) != 0) {
        int err = errno;
        ::close(fd);
        return -err;
      }
      return fd;
    }
    if (exclusive || fd != -EEXIST) return fd;
    fd = names.open_file(tree, path, linux_flags & ~O_CREAT, 0);
    if (fd >= 0 && is_directory(fd)) {
      // A create never opens a directory, as a plain host create would not.
      ::close(fd);
      return -EISDIR;
    }
    if (fd != -ENOENT) return fd;
  }
  // Still racing (or a dangling link, which only a plain create follows):
  // the host's mask keeps this one no more open than MODE.
  return names.open_file(tree, path, linux_flags, mode);
}

Outcome open_tree(Context& ctx, Namespace::Tree tree, const std::string& path,
                  std::uint64_t flags) {
  if (tree == Namespace::Tree::Initfs && writes(flags)) return error(ERR_ROFS);
  kernel::AsUser as(ctx.process.uid);
  if (creates_link(flags)) return open_pending_link(ctx, tree, path);
  // Never blocking: a FIFO's open would hold up every guest until a peer came.
  int host_flags = linux_open_flags(flags);
  if (!(host_flags & O_PATH)) host_flags |= O_NONBLOCK;
  int fd = (host_flags & O_CREAT) ? open_creating(ctx.kernel.names(), tree, path, host_flags,
                                                  creation_mode(ctx, flags))
                                  : ctx.kernel.names().open_file(tree, path, host_flags, 0);
  if (fd == -ELOOP && (flags & OPEN_NO_FOLLOW) && !(flags & OPEN_FOR_STAT))
    return open_link_itself(ctx, tree, path);
  if (fd < 0) return error(static_cast<std::uint64_t>(-fd));
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    int err = errno;
    ::close(fd);
    return kernel::host_error(err);
  }
  if (S_ISDIR(st.st_mode) && !(flags & OPEN_FOR_STAT)) {
    std::string listing;
    if (!kernel::list_directory(fd, listing)) {
      int err = errno;
      ::close(fd);
      return kernel::host_error(err);
    }
    return install(ctx, std::make_shared<kernel::DirectoryFile>(fd, std::move(listing)));
  }
  if ((S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode)) && !(flags & OPEN_NONBLOCK) &&
      !(flags & OPEN_FOR_STAT))
    return install(ctx, std::make_shared<kernel::WaitableHostFile>(fd));
  return install(ctx, std::make_shared<kernel::HostFile>(fd));
}

Outcome open_register(Context& ctx, const std::string& name, std::uint64_t flags) {
  std::shared_ptr<kernel::Scheme> scheme;
  std::int64_t result = ctx.kernel.register_scheme(ctx.process, name, scheme);
  if (result < 0) return result;
  bool nonblocking = (flags & OPEN_NONBLOCK) != 0;
  return install(ctx, std::make_shared<kernel::SchemeServerFile>(scheme, nonblocking));
}

Outcome open_scheme(Context& ctx, const PathTarget& target, std::uint64_t flags) {
  if (target.scheme == "irq") return open_irq(ctx, target.rest, flags);
  if (kernel::is_kernel_scheme(target.scheme)) {
    std::int64_t err = 0;
    FileRef file = kernel::open_kernel_scheme(target.scheme, target.rest, err);
    if (!file) return err;
    return install(ctx, std::move(file));
  }
  std::shared_ptr<kernel::Scheme> scheme = ctx.kernel.find_scheme(target.scheme);
  if (!scheme) return error(ERR_NOENT);
  velmora::abi::PacketHeader header = kernel::request_header(ctx, OP_OPEN, 0);
  header.param = flags;
  auto call = kernel::scheme_call(ctx, *scheme, header, target.rest.data(), target.rest.size());
  if (!call) return kernel::blocked();
  if (call->result < 0) return call->result;
  auto file = std::make_shared<kernel::SchemeHandleFile>(scheme, static_cast<std::uint64_t>(call->result));
  // With a full table the new handle is dropped again, which closes it.
  return install(ctx, std::move(file));
}

// A process's locks on a file go with any descriptor of it that the process closes.
void release_locks(Context& ctx, const FileRef& file) {
  if (!file) return;
  if (auto target = file->lock_target())
    ctx.kernel.locks().release(target->identity, ctx.process.pid);
}

// The byte range a lock record names, [start, end); false when it is no range.
bool lock_range(Context& ctx, kernel::OpenFile& file, const LockRecord& record,
                std::uint64_t& start, std::uint64_t& end) {
  std::int64_t base = 0;
  if (record.origin == static_cast<std::int16_t>(SEEK_CURRENT)) {
    Outcome here = file.seek(ctx, 0, SEEK_CURRENT);
    if (!here || *here < 0) return false;
    base = *here;
  } else if (record.origin == static_cast<std::int16_t>(SEEK_FROM_END)) {
    StatRecord status{};
    Outcome got = file.stat(ctx, status);
    if (!got || *got < 0) return false;
    base = static_cast<std::int64_t>(status.size);
  } else if (record.origin != static_cast<std::int16_t>(SEEK_START)) {
    return false;
  }
  std::int64_t first = 0;
  if (__builtin_add_overflow(base, record.start, &first)) return false;
  std::int64_t last = 0;  // one past the range; unused when the length is 0
  if (record.length < 0) {
    last = first;
    if (__builtin_add_overflow(first, record.length, &first)) return false;
  } else if (record.length > 0 && __builtin_add_overflow(first, record.length, &last)) {
    last = INT64_MAX;  // beyond what any offset can reach
  }
  if (first < 0) return false;
  start = static_cast<std::uint64_t>(first);
  end = record.length == 0 ? kernel::LOCK_TO_END : static_cast<std::uint64_t>(last);
  return true;
}

// The owner of the lock that one of PROCESS's threads waits for, if any does.
std::optional<std::uint64_t> lock_awaited_by(const kernel::Process& process) {
  for (const std::unique_ptr<kernel::Thread>& thread : process.threads)
    if (thread->state == kernel::Thread::State::Blocked && thread->wait.lock_owner)
      return thread->wait.lock_owner;
  return std::nullopt;
}

// Whether waiting for OWNER would close a circle: OWNER waits, through the processes it
// waits for, for the caller.
bool would_deadlock(Context& ctx, std::uint64_t owner) {
  std::uint64_t current = owner;
  for (int hops = 0; hops < kernel::FdTable::MAX_FDS; ++hops) {
    if (current == ctx.process.pid) return true;
    kernel::Process* waiting = ctx.kernel.process(current);
    if (!waiting) return false;
    std::optional<std::uint64_t> next = lock_awaited_by(*waiting);
    if (!next) return false;
    current = *next;
  }
  return false;
}

FileRef file_of(Context& ctx, std::uint64_t fd) {
  if (ctx.wait.file) return ctx.wait.file;
  FileRef file = ctx.process.fds.get(static_cast<std::int64_t>(fd));
  ctx.wait.file = file;
  return file;
}

}  // namespace

bool read_path(Context& ctx, std::uint64_t address, std::uint64_t length, std::string& path,
               std::int64_t& err) {
  if (length > kernel::MAX_PATH) {
    err = -static_cast<std::int64_t>(ERR_NAMETOOLONG);
    return false;
  }
  path.resize(length);
  if (!ctx.tracee().read(address, path.data(), length)) {
    err = -static_cast<std::int64_t>(ERR_FAULT);
    return false;
  }
  return true;
}

Outcome sys_open(Context& ctx) {
  std::string path;
  std::int64_t err = 0;
  if (!read_path(ctx, ctx.arg(0), ctx.arg(1), path, err)) return err;
  std::uint64_t flags = ctx.arg(2);
  std::optional<PathTarget> target = kernel::classify_path(path, ctx.process.cwd);
  if (!target) return error(ERR_NOENT);
  switch (target->kind) {
    case PathTarget::RootTree:
      return open_tree(ctx, Namespace::Tree::Root, target->rest, flags);
    case PathTarget::InitfsTree:
      return open_tree(ctx, Namespace::Tree::Initfs, target->rest, flags);
    case PathTarget::Register:
      return open_register(ctx, target->scheme, flags);
    case PathTarget::Scheme:
      return open_scheme(ctx, *target, flags);
  }
  return error(ERR_NOENT);
}

Outcome sys_close(Context& ctx) {
  if (!ctx.wait.file) {
    FileRef file = ctx.process.fds.take(static_cast<std::int64_t>(ctx.arg(0)));
    if (!file) return error(ERR_BADF);
    release_locks(ctx, file);
    // Only the last reference closes the file itself.
    if (file.use_count() > 1) return 0;
    ctx.wait.file = std::move(file);
  }
  return ctx.wait.file->close_last(ctx);
}

Outcome sys_read(Context& ctx) {
  FileRef file = file_of(ctx, ctx.arg(0));
  if (!file) return error(ERR_BADF);
  return file->read(ctx, ctx.arg(1), ctx.arg(2));
}

Outcome sys_write(Context& ctx) {
  FileRef file = file_of(ctx, ctx.arg(0));
  if (!file) return error(ERR_BADF);
  return file->write(ctx, ctx.arg(1), ctx.arg(2));
}

Outcome sys_lseek(Context& ctx) {
  FileRef file = file_of(ctx, ctx.arg(0));
  if (!file) return error(ERR_BADF);
  return file->seek(ctx, static_cast<std::int64_t>(ctx.arg(1)), ctx.arg(2));
}

Outcome sys_fstat(Context& ctx) {
  FileRef file = file_of(ctx, ctx.arg(0));
  if (!file) return error(ERR_BADF);
  StatRecord record{};
  Outcome outcome = file->stat(ctx, record);
  if (!outcome || *outcome < 0) return outcome;
  if (!ctx.tracee().write(ctx.arg(1), &record, sizeof record)) return error(ERR_FAULT);
  return 0;
}

Outcome sys_dup2(Context& ctx) {
  std::int64_t old_fd = static_cast<std::int64_t>(ctx.arg(0));
  std::int64_t new_fd = static_cast<std::int64_t>(ctx.arg(1));
  FileRef file = ctx.process.fds.get(old_fd);
  if (!file || new_fd < 0 || new_fd >= kernel::FdTable::MAX_FDS) return error(ERR_BADF);
  if (old_fd != new_fd) {
    // The descriptor dup2 replaces is closed, and with it the locks it stood for.
    release_locks(ctx, ctx.process.fds.get(new_fd));
    ctx.process.fds.set(static_cast<int>(new_fd), std::move(file));
  }
  return new_fd;
}

Outcome sys_lock(Context& ctx) {
  FileRef file = ctx.process.fds.get(static_cast<std::int64_t>(ctx.arg(0)));
  if (!file) return error(ERR_BADF);
  std::uint64_t command = ctx.arg(1);
  if (command != RECORD_GET && command != RECORD_SET && command != RECORD_SET_WAIT)
    return error(ERR_INVAL);
  std::optional<kernel::OpenFile::LockTarget> target = file->lock_target();
  if (!target) return error(ERR_NOLCK);  // pipes, devices and schemes take no locks
  LockRecord record{};
  if (!ctx.tracee().read(ctx.arg(2), &record, sizeof record)) return error(ERR_FAULT);
  if (record.type != RECORD_READ && record.type != RECORD_WRITE && record.type != RECORD_UNLOCKED)
    return error(ERR_INVAL);
  std::uint64_t start = 0, end = 0;
  if (!lock_range(ctx, *file, record, start, end)) return error(ERR_INVAL);
  kernel::LockTable& locks = ctx.kernel.locks();
  std::uint64_t me = ctx.process.pid;
  auto type = record.type == RECORD_READ ? kernel::LockType::Read : kernel::LockType::Write;

  if (command == RECORD_GET) {
    if (record.type == RECORD_UNLOCKED) return error(ERR_INVAL);
    std::optional<kernel::HeldLock> held = locks.conflict(target->identity, me, type, start, end);
    if (!held) {
      record.type = RECORD_UNLOCKED;
    } else {
      record.type = held->type == kernel::LockType::Read ? RECORD_READ : RECORD_WRITE;
      record.origin = static_cast<std::int16_t>(SEEK_START);
      record.start = static_cast<std::int64_t>(held->start);
      record.length =
          held->end == kernel::LOCK_TO_END ? 0 : static_cast<std::int64_t>(held->end - held->start);
      record.pid = static_cast<std::int32_t>(held->owner);
    }
    if (!ctx.tracee().write(ctx.arg(2), &record, sizeof record)) return error(ERR_FAULT);
    return 0;
  }
  if (record.type == RECORD_UNLOCKED) {
    locks.unlock(target->identity, me, start, end);
    return 0;
  }
  // A lock needs the access it guards.
  if ((type == kernel::LockType::Read && !target->readable) ||
      (type == kernel::LockType::Write && !target->writable))
    return error(ERR_BADF);
  if (std::optional<kernel::HeldLock> held =
          locks.conflict(target->identity, me, type, start, end)) {
    if (command == RECORD_SET) return error(ERR_AGAIN);
    if (would_deadlock(ctx, held->owner)) return error(ERR_DEADLK);
    // Retried whenever the kernel has run another call, as any release is one.
    ctx.wait.lock_owner = held->owner;
    return kernel::blocked();
  }
  locks.set(target->identity, me, type, start, end);
  return 0;
}

Outcome sys_umask(Context& ctx) {
  std::uint32_t old = ctx.process.umask;
  ctx.process.umask = static_cast<std::uint32_t>(ctx.arg(0) & 0777);
  return old;
}

Outcome sys_pipe(Context& ctx) {
  auto buffer = std::make_shared<kernel::PipeBuffer>();
  kernel::FdTable& fds = ctx.process.fds;
  int read_fd = fds.add(std::make_shared<kernel::PipeReadEnd>(buffer));
  if (read_fd < 0) return error(ERR_MFILE);
  int write_fd = fds.add(std::make_shared<kernel::PipeWriteEnd>(buffer));
  if (write_fd < 0) {
    fds.take(read_fd);
    return error(ERR_MFILE);
  }
  std::uint64_t out[2] = {static_cast<std::uint64_t>(read_fd), static_cast<std::uint64_t>(write_fd)};
  if (!ctx.tracee().write(ctx.arg(0), out, sizeof out)) {
    fds.take(read_fd);
    fds.take(write_fd);
    return error(ERR_FAULT);
  }
  return 0;
}

}  // namespace syscalls
