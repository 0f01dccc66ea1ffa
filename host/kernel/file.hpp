// Open file descriptions: the kernel objects a descriptor refers to.
#pragma once

#include <time.h>

#include <cstdint>
#include <memory>
#include <optional>

#include "file_lock.hpp"
#include "velmora/abi.hpp"

namespace kernel {

class Kernel;
struct Process;
struct WaitState;

// What a call on a file sees of its caller. An operation that cannot finish
// yet answers `blocked()`; the kernel retries the whole call later with the
// same WaitState, so an operation keeps whatever progress it made there.
struct CallContext {
  Kernel& kernel;
  Process& process;
  WaitState& wait;
};

// A call's outcome: a result (value or negated error), or not yet.
using Outcome = std::optional<std::int64_t>;
inline Outcome blocked() { return std::nullopt; }
inline Outcome error(std::uint64_t number) { return -static_cast<std::int64_t>(number); }

// The latest deadline the kernel keeps, in ms: far enough to be never, and
// still countable in microseconds.
constexpr std::uint64_t NEVER_MS = UINT64_MAX / 1000;
// NOW_MS plus a guest's DELAY_MS, saturated at NEVER_MS.
inline std::uint64_t deadline_after(std::uint64_t now_ms, std::uint64_t delay_ms) {
  return delay_ms >= NEVER_MS - now_ms ? NEVER_MS : now_ms + delay_ms;
}

class OpenFile {
 public:
  virtual ~OpenFile() = default;

  virtual Outcome read(CallContext&, std::uint64_t /*buffer*/, std::uint64_t /*size*/) {
    return error(velmora::abi::ERR_BADF);
  }
  virtual Outcome write(CallContext&, std::uint64_t /*buffer*/, std::uint64_t /*size*/) {
    return error(velmora::abi::ERR_BADF);
  }
  virtual Outcome seek(CallContext&, std::int64_t /*offset*/, std::uint64_t /*whence*/) {
    return error(velmora::abi::ERR_SPIPE);
  }
  virtual Outcome stat(CallContext&, velmora::abi::StatRecord& record) = 0;
  // Called when the descriptor that holds the last reference is closed by
  // the close call; the default is an immediate success.
  virtual Outcome close_last(CallContext&) { return 0; }
  // Sets the access and modification times; TIMES null means now.
  virtual Outcome set_times(CallContext&, const timespec* /*times*/) {
    return error(velmora::abi::ERR_INVAL);
  }
  // Readiness bits (POLL_*) for poll, as of now.
  virtual std::uint16_t poll_events() { return velmora::abi::POLL_READABLE | velmora::abi::POLL_WRITABLE; }
  // A host descriptor whose readability would change this file's state, for
  // callers that block on it; -1 if none.
  virtual int host_wait_fd() const { return -1; }
  // For files that take record locks: which file they are, and how it is open.
  struct LockTarget {
    FileIdentity identity;
    bool readable;
    bool writable;
  };
  virtual std::optional<LockTarget> lock_target() const { return std::nullopt; }
};

using FileRef = std::shared_ptr<OpenFile>;

}  // namespace kernel
