// Thread support: set_thread_pointer, gettid, futex_wait, futex_wake.
#include "syscalls.hpp"

namespace syscalls {

using namespace velmora::abi;

namespace {

// The top of the lower half of the x86-64 address space.
constexpr std::uint64_t USER_ADDRESS_LIMIT = 0x00007FFFFFFFFFFF;

}  // namespace

Outcome sys_set_thread_pointer(Context& ctx) {
  std::uint64_t address = ctx.arg(0);
  if (address > USER_ADDRESS_LIMIT) return error(ERR_INVAL);
  trap::Registers regs{};
  if (!ctx.tracee().get_registers(regs)) return error(ERR_FAULT);
  regs.fs_base = address;
  if (!ctx.tracee().set_registers(regs)) return error(ERR_FAULT);
  return 0;
}

// One thread per process so far: the thread is the process.
Outcome sys_gettid(Context& ctx) { return static_cast<std::int64_t>(ctx.process.pid); }

Outcome sys_futex_wait(Context& ctx) {
  kernel::WaitState& wait = ctx.wait;
  if (!wait.futex_address) {
    std::int32_t value = 0;
    if (ctx.arg(0) % 4 || !ctx.tracee().read(ctx.arg(0), &value, sizeof value))
      return error(ERR_FAULT);
    if (value != static_cast<std::int32_t>(ctx.arg(1))) return error(ERR_AGAIN);
    wait.futex_address = ctx.arg(0);
    if (ctx.arg(3)) wait.deadline_ms = kernel::deadline_after(ctx.kernel.now_ms(), ctx.arg(2));
  }
  if (wait.futex_woken) return 0;
  if (wait.deadline_ms && ctx.kernel.now_ms() >= *wait.deadline_ms) return error(ERR_TIMEDOUT);
  return kernel::blocked();
}

Outcome sys_futex_wake(Context& ctx) {
  return static_cast<std::int64_t>(ctx.kernel.futex_wake(ctx.process, ctx.arg(0), ctx.arg(1)));
}

}  // namespace syscalls
