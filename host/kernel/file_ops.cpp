#include "file_ops.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>

#include "base/unique_fd.hpp"
#include "host_file.hpp"
#include "irq_file.hpp"
#include "kernel.hpp"
#include "kernel_schemes.hpp"
#include "link_file.hpp"
#include "pipe.hpp"

namespace kernel {

using namespace velmora::abi;
using base::UniqueFd;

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

Outcome install(CallContext& ctx, FileRef file) {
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

Outcome open_pending_link(CallContext& ctx, Namespace::Tree tree, const std::string& path) {
  std::string leaf;
  UniqueFd parent(ctx.kernel.names().open_parent(tree, path, leaf));
  if (!parent.valid()) return error(static_cast<std::uint64_t>(-parent.release()));
  // An empty placeholder takes the name at once, so the creation is exclusive.
  UniqueFd placeholder(openat(parent.get(), leaf.c_str(),
                              O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!placeholder.valid()) return host_error(errno);
  return install(ctx, std::make_shared<PendingLinkFile>(std::move(parent), leaf, ctx.process.uid));
}

// A no-follow open that found a link: the link itself, reading as its target.
Outcome open_link_itself(CallContext& ctx, Namespace::Tree tree, const std::string& path) {
  UniqueFd fd(ctx.kernel.names().open_file(tree, path, O_PATH | O_NOFOLLOW, 0));
  if (!fd.valid()) return error(static_cast<std::uint64_t>(-fd.release()));
  std::string target;
  if (!read_link(fd.get(), target)) return error(ERR_LOOP);
  return install(ctx, std::make_shared<SymlinkFile>(std::move(fd), std::move(target)));
}

// The mode a file created by this open gets: the caller's GIVEN one (or the
// default) less the process's creation mask. Set-user-ID, set-group-ID and
// sticky bits never reach host files.
unsigned creation_mode(CallContext& ctx, std::uint64_t flags, std::uint64_t given) {
  unsigned mode = (flags & OPEN_MODE_GIVEN) ? static_cast<unsigned>(given & 0777) : CREATE_MODE;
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
// so a plain create is one, or an open of what is already there. Returns the
// descriptor or the negated host errno.
int open_creating(const Namespace& names, Namespace::Tree tree, const std::string& path,
                  int linux_flags, unsigned mode) {
  bool exclusive = (linux_flags & O_EXCL) != 0;
  for (int round = 0; round < CREATE_ROUNDS; ++round) {
    UniqueFd created(names.open_file(tree, path, linux_flags | O_EXCL, mode));
    if (created.valid()) {
      // The new file is ours alone, so widening it cannot fail for want of rights.
      if (::fchmod(created.get(), mode) != 0) return -errno;
      return created.release();
    }
    int err = created.release();
    if (exclusive || err != -EEXIST) return err;
    UniqueFd existing(names.open_file(tree, path, linux_flags & ~O_CREAT, 0));
    // A create never opens a directory, as a plain host create would not.
    if (existing.valid()) return is_directory(existing.get()) ? -EISDIR : existing.release();
    if (existing.get() != -ENOENT) return existing.release();
  }
  // Still racing (or a dangling link, which only a plain create follows):
  // the host's mask keeps this one no more open than MODE.
  return names.open_file(tree, path, linux_flags, mode);
}

Outcome open_tree(CallContext& ctx, Namespace::Tree tree, const std::string& path,
                  std::uint64_t flags, std::uint64_t mode) {
  if (tree == Namespace::Tree::Initfs && writes(flags)) return error(ERR_ROFS);
  AsUser as(ctx.process.uid);
  if (creates_link(flags)) return open_pending_link(ctx, tree, path);
  // Never blocking: a FIFO's open would hold up every guest until a peer came.
  int host_flags = linux_open_flags(flags);
  if (!(host_flags & O_PATH)) host_flags |= O_NONBLOCK;
  int opened = (host_flags & O_CREAT) ? open_creating(ctx.kernel.names(), tree, path, host_flags,
                                                      creation_mode(ctx, flags, mode))
                                      : ctx.kernel.names().open_file(tree, path, host_flags, 0);
  if (opened == -ELOOP && (flags & OPEN_NO_FOLLOW) && !(flags & OPEN_FOR_STAT))
    return open_link_itself(ctx, tree, path);
  if (opened < 0) return error(static_cast<std::uint64_t>(-opened));
  UniqueFd fd(opened);
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) return host_error(errno);
  if (S_ISDIR(st.st_mode) && !(flags & OPEN_FOR_STAT)) {
    std::string listing;
    if (!list_directory(fd.get(), listing)) return host_error(errno);
    return install(ctx, std::make_shared<DirectoryFile>(std::move(fd), std::move(listing)));
  }
  if ((S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode)) && !(flags & OPEN_NONBLOCK) &&
      !(flags & OPEN_FOR_STAT))
    return install(ctx, std::make_shared<WaitableHostFile>(std::move(fd)));
  return install(ctx, std::make_shared<HostFile>(std::move(fd)));
}

Outcome open_register(CallContext& ctx, const std::string& name, std::uint64_t flags) {
  std::shared_ptr<Scheme> scheme;
  std::int64_t result = ctx.kernel.register_scheme(ctx.process, name, scheme);
  if (result < 0) return result;
  bool nonblocking = (flags & OPEN_NONBLOCK) != 0;
  return install(ctx, std::make_shared<SchemeServerFile>(scheme, nonblocking));
}

Outcome open_scheme(CallContext& ctx, const PathTarget& target, std::uint64_t flags) {
  if (target.scheme == "irq") return open_irq(ctx, target.rest, flags);
  if (is_kernel_scheme(target.scheme)) {
    std::int64_t err = 0;
    FileRef file = open_kernel_scheme(target.scheme, target.rest, err);
    if (!file) return err;
    return install(ctx, std::move(file));
  }
  std::shared_ptr<Scheme> scheme = ctx.kernel.find_scheme(target.scheme);
  if (!scheme) return error(ERR_NOENT);
  PacketHeader header = request_header(ctx, OP_OPEN, 0);
  header.param = flags;
  auto call = scheme_call(ctx, *scheme, header, target.rest.data(), target.rest.size());
  if (!call) return blocked();
  if (call->result < 0) return call->result;
  auto file = std::make_shared<SchemeHandleFile>(scheme, static_cast<std::uint64_t>(call->result));
  // With a full table the new handle is dropped again, which closes it.
  return install(ctx, std::move(file));
}

// The byte range a lock record names, [start, end); false when it is no range.
bool lock_range(CallContext& ctx, OpenFile& file, const LockRecord& record, std::uint64_t& start,
                std::uint64_t& end) {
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
  end = record.length == 0 ? LOCK_TO_END : static_cast<std::uint64_t>(last);
  return true;
}

// The owner of the lock that one of PROCESS's threads waits for, if any does.
std::optional<std::uint64_t> lock_awaited_by(const Process& process) {
  for (const std::unique_ptr<Thread>& thread : process.threads)
    if (thread->state == Thread::State::Blocked && thread->wait.lock_owner)
      return thread->wait.lock_owner;
  return std::nullopt;
}

// Whether waiting for OWNER would close a circle: OWNER waits, through the processes it
// waits for, for the caller.
bool would_deadlock(CallContext& ctx, std::uint64_t owner) {
  std::uint64_t current = owner;
  for (int hops = 0; hops < FdTable::MAX_FDS; ++hops) {
    if (current == ctx.process.pid) return true;
    Process* waiting = ctx.kernel.process(current);
    if (!waiting) return false;
    std::optional<std::uint64_t> next = lock_awaited_by(*waiting);
    if (!next) return false;
    current = *next;
  }
  return false;
}

}  // namespace

Outcome open_path(CallContext& ctx, const std::string& path, std::uint64_t flags,
                  std::uint64_t mode) {
  std::optional<PathTarget> target = classify_path(path, ctx.process.cwd);
  if (!target) return error(ERR_NOENT);
  switch (target->kind) {
    case PathTarget::RootTree:
      return open_tree(ctx, Namespace::Tree::Root, target->rest, flags, mode);
    case PathTarget::InitfsTree:
      return open_tree(ctx, Namespace::Tree::Initfs, target->rest, flags, mode);
    case PathTarget::Register:
      return open_register(ctx, target->scheme, flags);
    case PathTarget::Scheme:
      return open_scheme(ctx, *target, flags);
  }
  return error(ERR_NOENT);
}

Outcome open_irq(CallContext& ctx, const std::string& line_text, std::uint64_t flags) {
  if (ctx.process.uid != 0) return error(ERR_PERM);
  int line = -1;
  const char* end = line_text.data() + line_text.size();
  auto parsed = std::from_chars(line_text.data(), end, line);
  if (line_text.empty() || parsed.ec != std::errc() || parsed.ptr != end ||
      !hw::InterruptLines::valid(line))
    return error(ERR_NOENT);
  if (!ctx.kernel.machine().line_available(line)) return error(ERR_BUSY);
  return install(ctx, std::make_shared<IrqFile>(ctx.kernel.machine().interrupts(), line,
                                                (flags & OPEN_NONBLOCK) != 0));
}

void release_locks(CallContext& ctx, const FileRef& file) {
  if (!file) return;
  if (auto target = file->lock_target())
    ctx.kernel.locks().release(target->identity, ctx.process.pid);
}

Outcome lock_record(CallContext& ctx, OpenFile& file, std::uint64_t command, LockRecord& record) {
  std::optional<OpenFile::LockTarget> target = file.lock_target();
  if (!target) return error(ERR_NOLCK);  // pipes, devices and schemes take no locks
  std::uint64_t start = 0, end = 0;
  if (!lock_range(ctx, file, record, start, end)) return error(ERR_INVAL);
  LockTable& locks = ctx.kernel.locks();
  std::uint64_t me = ctx.process.pid;
  auto type = record.type == RECORD_READ ? LockType::Read : LockType::Write;

  if (command == RECORD_GET) {
    if (record.type == RECORD_UNLOCKED) return error(ERR_INVAL);
    std::optional<HeldLock> held = locks.conflict(target->identity, me, type, start, end);
    if (!held) {
      record.type = RECORD_UNLOCKED;
      return 0;
    }
    record.type = held->type == LockType::Read ? RECORD_READ : RECORD_WRITE;
    record.origin = static_cast<std::int16_t>(SEEK_START);
    record.start = static_cast<std::int64_t>(held->start);
    record.length =
        held->end == LOCK_TO_END ? 0 : static_cast<std::int64_t>(held->end - held->start);
    record.pid = static_cast<std::int32_t>(held->owner);
    return 0;
  }
  if (record.type == RECORD_UNLOCKED) {
    locks.unlock(target->identity, me, start, end);
    return 0;
  }
  // A lock needs the access it guards.
  if ((type == LockType::Read && !target->readable) ||
      (type == LockType::Write && !target->writable))
    return error(ERR_BADF);
  if (std::optional<HeldLock> held = locks.conflict(target->identity, me, type, start, end)) {
    if (command == RECORD_SET) return error(ERR_AGAIN);
    if (would_deadlock(ctx, held->owner)) return error(ERR_DEADLK);
    // Retried whenever the kernel has run another call, as any release is one.
    ctx.wait.lock_owner = held->owner;
    return blocked();
  }
  locks.set(target->identity, me, type, start, end);
  return 0;
}

Outcome make_pipe(CallContext& ctx, int& read_fd, int& write_fd) {
  auto buffer = std::make_shared<PipeBuffer>();
  FdTable& fds = ctx.process.fds;
  read_fd = fds.add(std::make_shared<PipeReadEnd>(buffer));
  if (read_fd < 0) return error(ERR_MFILE);
  write_fd = fds.add(std::make_shared<PipeWriteEnd>(buffer));
  if (write_fd < 0) {
    fds.take(read_fd);
    return error(ERR_MFILE);
  }
  return 0;
}

}  // namespace kernel
