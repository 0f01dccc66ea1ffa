// Symbolic links as descriptors: a link opened without following it reads
// as its target; a link being made collects its target from writes and
// comes into being when it is closed.
#pragma once

#include <string>

#include "base/unique_fd.hpp"
#include "file.hpp"

namespace kernel {

class SymlinkFile : public OpenFile {
 public:
  // FD is an O_PATH descriptor of the link itself.
  SymlinkFile(base::UniqueFd fd, std::string target)
      : fd_(std::move(fd)), target_(std::move(target)) {}
  Outcome read(CallContext& ctx, std::uint64_t buffer, std::uint64_t size) override;
  Outcome seek(CallContext& ctx, std::int64_t offset, std::uint64_t whence) override;
  Outcome stat(CallContext& ctx, velmora::abi::StatRecord& record) override;

 private:
  base::UniqueFd fd_;
  std::string target_;
  std::uint64_t offset_ = 0;
};

class PendingLinkFile : public OpenFile {
 public:
  // The name LEAF in directory PARENT has been taken by an empty
  // placeholder file; closing replaces it with the link.
  PendingLinkFile(base::UniqueFd parent, std::string leaf, std::uint32_t uid)
      : parent_(std::move(parent)), leaf_(std::move(leaf)), uid_(uid) {}
  ~PendingLinkFile() override;
  Outcome write(CallContext& ctx, std::uint64_t buffer, std::uint64_t size) override;
  Outcome stat(CallContext& ctx, velmora::abi::StatRecord& record) override;
  Outcome close_last(CallContext& ctx) override;

 private:
  // Turns the placeholder into the link; 0 or the negated error.
  std::int64_t finish();

  base::UniqueFd parent_;
  std::string leaf_;
  std::uint32_t uid_;
  std::string target_;
  bool finished_ = false;
};

// Reads the target of the link open at O_PATH descriptor FD.
bool read_link(int fd, std::string& target);

}  // namespace kernel
