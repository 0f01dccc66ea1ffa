#include "host_file.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "kernel.hpp"
#include "process.hpp"
#include "text_read.hpp"

namespace kernel {

using namespace velmora::abi;

namespace {

constexpr std::uint64_t CHUNK = 1 << 16;
// The most one step of the loop writes for one call; the rest waits for
// the next turn, so one large write does not stall every other guest.
constexpr std::uint64_t STEP_BYTES = 1 << 20;

bool readable_now(int fd) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, 0) > 0;
}

bool writable_now(int fd) {
  pollfd p{fd, POLLOUT, 0};
  return ::poll(&p, 1, 0) > 0;
}

// Whether FD may keep a write waiting (a pipe, socket or terminal).
bool may_block(int fd) {
  struct stat st;
  return ::fstat(fd, &st) == 0 && !S_ISREG(st.st_mode) && !S_ISBLK(st.st_mode);
}

Outcome seek_text(std::uint64_t& offset, std::uint64_t size, std::int64_t delta,
                  std::uint64_t whence) {
  std::int64_t base = 0;
  if (whence == SEEK_START)
    base = 0;
  else if (whence == SEEK_CURRENT)
    base = static_cast<std::int64_t>(offset);
  else if (whence == SEEK_FROM_END)
    base = static_cast<std::int64_t>(size);
  else
    return error(ERR_INVAL);
  std::int64_t target = 0;
  if (__builtin_add_overflow(base, delta, &target) || target < 0) return error(ERR_INVAL);
  offset = static_cast<std::uint64_t>(target);
  return target;
}

}  // namespace

void fill_stat(const struct stat& st, StatRecord& record) {
  record = {};
  record.mode = st.st_mode;
  record.uid = st.st_uid;
  record.size = static_cast<std::uint64_t>(st.st_size);
  record.atime = static_cast<std::uint64_t>(st.st_atim.tv_sec);
  record.mtime = static_cast<std::uint64_t>(st.st_mtim.tv_sec);
  record.ctime = static_cast<std::uint64_t>(st.st_ctim.tv_sec);
  record.atime_nsec = static_cast<std::uint32_t>(st.st_atim.tv_nsec);
  record.mtime_nsec = static_cast<std::uint32_t>(st.st_mtim.tv_nsec);
  record.ctime_nsec = static_cast<std::uint32_t>(st.st_ctim.tv_nsec);
  record.ino = static_cast<std::uint32_t>(st.st_ino);
}

Outcome host_read_into_guest(CallContext& ctx, int fd, std::uint64_t buffer, std::uint64_t size) {
  std::vector<char> data(std::min(size, CHUNK));
  ssize_t n = ::read(fd, data.data(), data.size());
  if (n < 0) return host_error(errno);
  if (!ctx.process.memory().write(buffer, data.data(), static_cast<std::size_t>(n)))
    return error(ERR_FAULT);
  return n;
}

Outcome host_write_from_guest(CallContext& ctx, int fd, std::uint64_t buffer, std::uint64_t size,
                              std::uint64_t step) {
  std::uint64_t done = ctx.wait.progress;
  std::uint64_t step_end = done + std::min(size - done, std::min(step, STEP_BYTES));
  std::vector<char> data(std::min(size, CHUNK));
  while (done < step_end) {
    std::size_t piece = static_cast<std::size_t>(std::min(step_end - done, CHUNK));
    if (!ctx.process.memory().read(buffer + done, data.data(), piece))
      return done ? Outcome(done) : error(ERR_FAULT);
    ssize_t n = ::write(fd, data.data(), piece);
    if (n < 0) {
      if (errno == EINTR) continue;
      return done ? Outcome(done) : host_error(errno);
    }
    done += static_cast<std::uint64_t>(n);
    if (static_cast<std::size_t>(n) < piece) return static_cast<std::int64_t>(done);
  }
  if (done < size) {
    // Due again at once: the loop serves the others first.
    ctx.wait.progress = done;
    ctx.wait.deadline_ms = ctx.kernel.now_ms();
    return blocked();
  }
  return static_cast<std::int64_t>(done);
}

Outcome WaitableHostFile::read(CallContext& ctx, std::uint64_t buffer, std::uint64_t size) {
  Outcome outcome = HostFile::read(ctx, buffer, size);
  if (outcome && *outcome == -static_cast<std::int64_t>(EAGAIN)) {
    ctx.wait.host_fds.push_back(host_wait_fd());
    return blocked();
  }
  return outcome;
}

Outcome WaitableHostFile::write(CallContext& ctx, std::uint64_t buffer, std::uint64_t size) {
  Outcome outcome = HostFile::write(ctx, buffer, size);
  if (outcome && *outcome == -static_cast<std::int64_t>(EAGAIN)) {
    // Writability is not watched: looked at again shortly.
    ctx.wait.deadline_ms = ctx.kernel.now_ms() + 1;
    return blocked();
  }
  return outcome;
}

Outcome HostFile::read(CallContext& ctx, std::uint64_t buffer, std::uint64_t size) {
  return host_read_into_guest(ctx, fd_.get(), buffer, size);
}

Outcome HostFile::write(CallContext& ctx, std::uint64_t buffer, std::uint64_t size) {
  return host_write_from_guest(ctx, fd_.get(), buffer, size);
}

Outcome HostFile::seek(CallContext&, std::int64_t offset, std::uint64_t whence) {
  if (whence > SEEK_FROM_END) return error(ERR_INVAL);
  off_t pos = ::lseek(fd_.get(), offset, static_cast<int>(whence));
  if (pos < 0) return host_error(errno);
  return pos;
}

Outcome HostFile::stat(CallContext&, StatRecord& record) {
  struct stat st;
  if (::fstat(fd_.get(), &st) != 0) return host_error(errno);
  fill_stat(st, record);
  return 0;
}

Outcome set_host_times(int fd, const timespec* times) {
  // Through the descriptor's own name, so status-only descriptors work too.
  std::string self = "/proc/self/fd/" + std::to_string(fd);
  if (utimensat(AT_FDCWD, self.c_str(), times, 0) != 0) return host_error(errno);
  return 0;
}

Outcome HostFile::set_times(CallContext&, const timespec* times) {
  return set_host_times(fd_.get(), times);
}

std::optional<OpenFile::LockTarget> HostFile::lock_target() const {
  struct stat st;
  int flags = ::fcntl(fd_.get(), F_GETFL);
  // Status-only descriptors open nothing to lock.
  if (flags < 0 || (flags & O_PATH) || ::fstat(fd_.get(), &st) != 0) return std::nullopt;
  int access = flags & O_ACCMODE;
  return LockTarget{{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)},
                    access != O_WRONLY,
                    access != O_RDONLY};
}

bool list_directory(int dir_fd, std::string& listing) {
  int fd = ::openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  DIR* dir = fdopendir(fd);
  if (!dir) {
    ::close(fd);
    return false;
  }
  std::vector<std::string> names;
  while (dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    // A line feed would make one name read as several entries.
    if (name == "." || name == ".." || name.find('\n') != std::string::npos) continue;
    struct stat st;
    bool is_dir = entry->d_type == DT_DIR;
    if (entry->d_type == DT_UNKNOWN && fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0)
      is_dir = S_ISDIR(st.st_mode);
    names.push_back(is_dir ? name + "/" : name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  listing.clear();
  for (const std::string& n : names) listing += n + "\n";
  return true;
}

Outcome DirectoryFile::read(CallContext& ctx, std::uint64_t buffer, std::uint64_t size) {
  return read_text(ctx, listing_, offset_, buffer, size);
}

Outcome DirectoryFile::seek(CallContext&, std::int64_t offset, std::uint64_t whence) {
  return seek_text(offset_, listing_.size(), offset, whence);
}

Outcome DirectoryFile::stat(CallContext&, StatRecord& record) {
  struct stat st;
  if (::fstat(fd_.get(), &st) != 0) return host_error(errno);
  fill_stat(st, record);
  record.size = listing_.size();
  return 0;
}

Outcome HostStream::read(CallContext& ctx, std::uint64_t buffer, std::uint64_t size) {
  if (size == 0) return 0;
  // Never block the kernel's loop: wait for readability like any other call.
  if (!readable_now(fd_)) {
    ctx.wait.host_fds.push_back(fd_);
    return blocked();
  }
  return host_read_into_guest(ctx, fd_, buffer, size);
}

Outcome HostStream::write(CallContext& ctx, std::uint64_t buffer, std::uint64_t size) {
  if (size == 0 || !may_block(fd_)) return host_write_from_guest(ctx, fd_, buffer, size);
  // The host's stream is shared and left blocking: one pipe buffer's worth
  // at a time, and only when it has room, so that a reader who is slow to
  // drain it holds up this writer alone.
  if (!writable_now(fd_)) {
    ctx.wait.deadline_ms = ctx.kernel.now_ms() + 1;
    return blocked();
  }
  return host_write_from_guest(ctx, fd_, buffer, size, PIPE_BUF);
}

Outcome HostStream::seek(CallContext&, std::int64_t offset, std::uint64_t whence) {
  if (whence > SEEK_FROM_END) return error(ERR_INVAL);
  off_t pos = ::lseek(fd_, offset, static_cast<int>(whence));
  if (pos < 0) return host_error(errno);
  return pos;
}

Outcome HostStream::stat(CallContext&, StatRecord& record) {
  struct stat st;
  if (::fstat(fd_, &st) != 0) return host_error(errno);
  // Only terminals are character devices to the guests, which edit lines on them and
  // control them through "pty:ctl": a host /dev/null is no terminal.
  if (S_ISCHR(st.st_mode) && !::isatty(fd_)) st.st_mode &= ~S_IFMT;
  fill_stat(st, record);
  return 0;
}

std::uint16_t HostStream::poll_events() {
  std::uint16_t events = POLL_WRITABLE;
  if (readable_now(fd_)) events |= POLL_READABLE;
  return events;
}

}  // namespace kernel
