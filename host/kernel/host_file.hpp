// Files backed by the host: files and directories of the two trees, and the
// host's own standard streams.
#pragma once

#include <sys/stat.h>

#include <string>

#include "base/unique_fd.hpp"
#include "file.hpp"

namespace kernel {

void fill_stat(const struct stat& st, velmora::abi::StatRecord& record);
// Linux errno values are the kernel's own numbering.
inline Outcome host_error(int err) { return error(static_cast<std::uint64_t>(err)); }

// Copies between a guest buffer and a host descriptor in bounded chunks.
Outcome host_read_into_guest(CallContext& ctx, int fd, std::uint64_t buffer, std::uint64_t size);
// A write goes on over several steps of the loop, STEP bytes at most in each.
Outcome host_write_from_guest(CallContext& ctx, int fd, std::uint64_t buffer, std::uint64_t size,
                              std::uint64_t step = UINT64_MAX);

// A regular file (or anything else that is not a directory) of a tree.
class HostFile : public OpenFile {
 public:
  explicit HostFile(base::UniqueFd fd) : fd_(std::move(fd)) {}
  Outcome read(CallContext& ctx, std::uint64_t buffer, std::uint64_t size) override;
  Outcome write(CallContext& ctx, std::uint64_t buffer, std::uint64_t size) override;
  Outcome seek(CallContext& ctx, std::int64_t offset, std::uint64_t whence) override;
  Outcome stat(CallContext& ctx, velmora::abi::StatRecord& record) override;
  Outcome set_times(CallContext& ctx, const timespec* times) override;
  std::optional<LockTarget> lock_target() const override;

 protected:
  int descriptor() const { return fd_.get(); }

 private:
  base::UniqueFd fd_;
};

// A FIFO or device of a tree, opened without blocking so that its open and
// its calls never hold up the kernel's loop: a call that would block waits
// like any other.
class WaitableHostFile : public HostFile {
 public:
  explicit WaitableHostFile(base::UniqueFd fd) : HostFile(std::move(fd)) {}
  Outcome read(CallContext& ctx, std::uint64_t buffer, std::uint64_t size) override;
  Outcome write(CallContext& ctx, std::uint64_t buffer, std::uint64_t size) override;
  int host_wait_fd() const override { return descriptor(); }
};

// Sets the times of the file behind host descriptor FD, whatever its mode.
Outcome set_host_times(int fd, const timespec* times);

// A directory reads as its listing: one name per line, "/" after the names
// of subdirectories, in byte order.
class DirectoryFile : public OpenFile {
 public:
  DirectoryFile(base::UniqueFd fd, std::string listing)
      : fd_(std::move(fd)), listing_(std::move(listing)) {}
  Outcome read(CallContext& ctx, std::uint64_t buffer, std::uint64_t size) override;
  Outcome write(CallContext&, std::uint64_t, std::uint64_t) override {
    return error(velmora::abi::ERR_ISDIR);
  }
  Outcome seek(CallContext& ctx, std::int64_t offset, std::uint64_t whence) override;
  Outcome stat(CallContext& ctx, velmora::abi::StatRecord& record) override;
  Outcome set_times(CallContext&, const timespec* times) override {
    return set_host_times(fd_.get(), times);
  }

 private:
  base::UniqueFd fd_;
  std::string listing_;
  std::uint64_t offset_ = 0;
};

// Builds the listing text of an open host directory.
bool list_directory(int dir_fd, std::string& listing);

// One of the host's standard streams, shared by every process that has it.
class HostStream : public OpenFile {
 public:
  explicit HostStream(int fd) : fd_(fd) {}
  Outcome read(CallContext& ctx, std::uint64_t buffer, std::uint64_t size) override;
  Outcome write(CallContext& ctx, std::uint64_t buffer, std::uint64_t size) override;
  Outcome seek(CallContext& ctx, std::int64_t offset, std::uint64_t whence) override;
  Outcome stat(CallContext& ctx, velmora::abi::StatRecord& record) override;
  std::uint16_t poll_events() override;
  int host_wait_fd() const override { return fd_; }

 private:
  int fd_;  // not owned
};

}  // namespace kernel
