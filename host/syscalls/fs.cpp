// Files and descriptors: open, close, read, write, lseek, fstat, dup2, pipe,
// and the creation mask.
#include "kernel/file_ops.hpp"
#include "syscalls.hpp"

namespace syscalls {

using namespace velmora::abi;
using kernel::FileRef;

namespace {

// The first lookup is kept in ctx.wait, so a call that is run again after blocking goes on with
// the same file, even if the descriptor was closed or reassigned meanwhile.
FileRef file_of(Context& ctx, std::uint64_t fd) {
  if (ctx.wait.file) return ctx.wait.file;
  FileRef file = ctx.process.fds.get(static_cast<std::int64_t>(fd));
  ctx.wait.file = file;
  return file;
}

}  // namespace

bool read_path(Context& ctx, std::uint64_t address, std::uint64_t length, std::string& path,
               std::int64_t& err) {
  // Tested before the resize, so the guest's length cannot make the host allocate more than
  // MAX_PATH bytes.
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
  return kernel::open_path(ctx, path, ctx.arg(2), ctx.arg(3));
}

Outcome sys_close(Context& ctx) {
  // A close that is run again finds its file in ctx.wait and skips this part; the descriptor is
  // already gone, and a second take would fail or hit a new file under that number.
  if (!ctx.wait.file) {
    FileRef file = ctx.process.fds.take(static_cast<std::int64_t>(ctx.arg(0)));
    if (!file) return error(ERR_BADF);
    // Locks go with any closed descriptor, even while other references keep the file open.
    kernel::release_locks(ctx, file);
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
  // An empty outcome or an error passes through unchanged; the guest's buffer is written only
  // after success.
  if (!outcome || *outcome < 0) return outcome;
  if (!ctx.tracee().write(ctx.arg(1), &record, sizeof record)) return error(ERR_FAULT);
  return 0;
}

Outcome sys_dup2(Context& ctx) {
  std::int64_t old_fd = static_cast<std::int64_t>(ctx.arg(0));
  std::int64_t new_fd = static_cast<std::int64_t>(ctx.arg(1));
  FileRef file = ctx.process.fds.get(old_fd);
  // Both descriptors are checked before anything changes, so a failed dup2 leaves new_fd open with
  // its locks.
  if (!file || new_fd < 0 || new_fd >= kernel::FdTable::MAX_FDS) return error(ERR_BADF);
  // Duplicating a descriptor onto itself, such as 3 onto 3, just returns 3; going on would release
  // that file's locks.
  if (old_fd != new_fd) {
    // The descriptor dup2 replaces is closed, and with it the locks it stood for.
    kernel::release_locks(ctx, ctx.process.fds.get(new_fd));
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
  if (!file->lock_target()) return error(ERR_NOLCK);
  LockRecord record{};
  if (!ctx.tracee().read(ctx.arg(2), &record, sizeof record)) return error(ERR_FAULT);
  if (record.type != RECORD_READ && record.type != RECORD_WRITE && record.type != RECORD_UNLOCKED)
    return error(ERR_INVAL);
  Outcome outcome = kernel::lock_record(ctx, *file, command, record);
  // Only RECORD_GET has an answer to copy back. For the other commands the guest's record stays as
  // it was, and an empty outcome goes up to the caller.
  if (command != RECORD_GET || !outcome || *outcome < 0) return outcome;
  if (!ctx.tracee().write(ctx.arg(2), &record, sizeof record)) return error(ERR_FAULT);
  return 0;
}

Outcome sys_umask(Context& ctx) {
  std::uint32_t old = ctx.process.umask;
  // Only the nine permission bits are kept: 01777 is stored as 0777.
  ctx.process.umask = static_cast<std::uint32_t>(ctx.arg(0) & 0777);
  return old;
}

Outcome sys_pipe(Context& ctx) {
  int read_fd = -1, write_fd = -1;
  if (Outcome o = kernel::make_pipe(ctx, read_fd, write_fd); *o < 0) return o;
  // The guest receives two 64-bit values, the read end first.
  std::uint64_t out[2] = {static_cast<std::uint64_t>(read_fd),
                          static_cast<std::uint64_t>(write_fd)};
  if (!ctx.tracee().write(ctx.arg(0), out, sizeof out)) {
    // The guest never learnt these numbers and so could not close them; without this both ends
    // would stay in its table.
    ctx.process.fds.take(read_fd);
    ctx.process.fds.take(write_fd);
    return error(ERR_FAULT);
  }
  return 0;
}

}  // namespace syscalls
