// poll: readiness of several descriptors, with an optional time limit.
#include <vector>

#include "syscalls.hpp"

namespace syscalls {

using namespace velmora::abi;

namespace {

// The bound is as large as a process's descriptor table, so one call has room for an entry per
// descriptor.
constexpr std::uint64_t MAX_POLL_ENTRIES = kernel::FdTable::MAX_FDS;
// Reported whether asked for or not, as POSIX has it.
constexpr std::uint16_t ALWAYS_REPORTED = POLL_ERROR | POLL_HANGUP | POLL_INVALID;

// A negative descriptor yields 0, so its entry is skipped; one that is not open yields
// POLL_INVALID and counts as ready.
std::uint16_t entry_events(Context& ctx, const PollEntry& entry) {
  if (entry.fd < 0) return 0;
  kernel::FileRef file = ctx.process.fds.get(entry.fd);
  if (!file) return POLL_INVALID;
  std::uint16_t ready = file->poll_events();
  // Host descriptors gathered here belong to the wait state, for a call that ends up blocking.
  if (!(ready & entry.events & POLL_READABLE) && file->host_wait_fd() >= 0)
    ctx.wait.host_fds.push_back(file->host_wait_fd());
  return ready & (entry.events | ALWAYS_REPORTED);
}

}  // namespace

Outcome sys_poll(Context& ctx) {
  std::uint64_t address = ctx.arg(0);
  std::uint64_t count = ctx.arg(1);
  std::int64_t timeout = static_cast<std::int64_t>(ctx.arg(2));
  // Checked before the caller's count sizes the vector.
  if (count > MAX_POLL_ENTRIES) return error(ERR_INVAL);
  std::vector<PollEntry> entries(count);
  if (!ctx.tracee().read(address, entries.data(), count * sizeof(PollEntry)))
    return error(ERR_FAULT);
  std::int64_t ready = 0;
  for (PollEntry& entry : entries) {
    entry.revents = entry_events(ctx, entry);
    if (entry.revents) ++ready;
  }
  std::uint64_t now = ctx.kernel.now_ms();
  if (ready == 0 && timeout != 0) {
    // The handler runs anew after blocking, so the limit is fixed once: 100 ms asked at 1000 stays
    // 1100 on a rerun at 1040. A negative timeout sets none.
    if (timeout > 0 && !ctx.wait.deadline_ms)
      ctx.wait.deadline_ms = kernel::deadline_after(now, static_cast<std::uint64_t>(timeout));
    if (!ctx.wait.deadline_ms || now < *ctx.wait.deadline_ms) return kernel::blocked();
  }
  // Reached with nothing ready too, once time is up or the timeout is 0; the caller then sees
  // cleared revents.
  if (!ctx.tracee().write(address, entries.data(), count * sizeof(PollEntry)))
    return error(ERR_FAULT);
  return ready;
}

}  // namespace syscalls
