// Time: clock_ms, sleep_ms, sched_yield.
#include <algorithm>
#include <cstdint>

#include "syscalls.hpp"

namespace syscalls {

Outcome sys_clock_ms(Context& ctx) { return static_cast<std::int64_t>(ctx.kernel.now_ms()); }

Outcome sys_sleep_ms(Context& ctx) {
  std::uint64_t now = ctx.kernel.now_ms();
  // Set on the first run only; a rerun that set it again would push the end away forever. A sleep
  // of 0 returns at once.
  if (!ctx.wait.deadline_ms) ctx.wait.deadline_ms = kernel::deadline_after(now, ctx.arg(0));
  if (now < *ctx.wait.deadline_ms) return kernel::blocked();
  return 0;
}

Outcome sys_sched_yield(Context&) { return 0; }

}  // namespace syscalls
