/*
 * Lets a guest read a symbolic link's target and make new links through ordinary descriptor calls.
 * An existing link serves the target string it was built with, while its stat asks the host
 * through the link's own descriptor. A new link gathers its target in memory over any number of
 * writes, and finish then swaps the placeholder for the real link, once, on the last close or on
 * destruction.
 */
#include "link_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

#include "host_file.hpp"
#include "namespace.hpp"
#include "process.hpp"
#include "text_read.hpp"

namespace kernel {

using namespace velmora::abi;

bool read_link(int fd, std::string& target) {
  char buffer[PATH_MAX];
  // The empty name makes the call act on FD itself. readlinkat adds no ending NUL, hence the
  // explicit length below.
  ssize_t n = readlinkat(fd, "", buffer, sizeof buffer);
  if (n < 0) return false;
  target.assign(buffer, static_cast<std::size_t>(n));
  return true;
}

Outcome SymlinkFile::read(CallContext& ctx, std::uint64_t buffer, std::uint64_t size) {
  return read_text(ctx, target_, offset_, buffer, size);
}

Outcome SymlinkFile::seek(CallContext&, std::int64_t offset, std::uint64_t whence) {
  if (whence != SEEK_START || offset < 0) return error(ERR_INVAL);
  offset_ = static_cast<std::uint64_t>(offset);
  return offset;
}

Outcome SymlinkFile::stat(CallContext&, StatRecord& record) {
  struct stat st;
  if (fstatat(fd_.get(), "", &st, AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW) != 0)
    return host_error(errno);
  fill_stat(st, record);
  return 0;
}

// Covers an object dropped without close_last; after a close, finished_ makes this do nothing.
PendingLinkFile::~PendingLinkFile() {
  finish();
}

Outcome PendingLinkFile::write(CallContext& ctx, std::uint64_t buffer, std::uint64_t size) {
  // Compared without a sum: a guest's length may wrap any addition.
  if (size >= PATH_MAX - target_.size()) return error(ERR_NAMETOOLONG);
  // Read into a separate string first, so a fault leaves the target as it was. The check above
  // keeps target_ shorter than PATH_MAX: with 4000 of 4096 bytes held, 95 more fit and 96 are
  // refused.
  std::string bytes(size, '\0');
  if (!ctx.process.memory().read(buffer, bytes.data(), size)) return error(ERR_FAULT);
  target_ += bytes;
  return static_cast<std::int64_t>(size);
}

Outcome PendingLinkFile::stat(CallContext&, StatRecord& record) {
  record = {};
  record.mode = MODE_LINK | 0777;
  record.uid = uid_;
  record.size = target_.size();
  return 0;
}

Outcome PendingLinkFile::close_last(CallContext&) {
  return finish();
}

std::int64_t PendingLinkFile::finish() {
  if (finished_) return 0;
  // Set before the work, so a failed attempt is not repeated by the destructor.
  finished_ = true;
  AsUser as(uid_);
  // The placeholder is ours: it was created exclusively when the link was opened.
  unlinkat(parent_.get(), leaf_.c_str(), 0);
  // The placeholder is already gone here, so closing without a target leaves no name behind.
  if (target_.empty()) return -static_cast<std::int64_t>(ERR_NOENT);
  if (symlinkat(target_.c_str(), parent_.get(), leaf_.c_str()) != 0) return -errno;
  return 0;
}

}  // namespace kernel
