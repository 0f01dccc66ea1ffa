// Threads: thread_spawn, thread_exit, thread_join, set_thread_pointer, gettid,
// futex_wait, futex_wake.
#include <sched.h>
#include <sys/syscall.h>

#include <algorithm>
#include <cstdint>

#include "kernel/host_file.hpp"
#include "syscalls.hpp"

namespace syscalls {

using namespace velmora::abi;

namespace {

// The top of the lower half of the x86-64 address space.
constexpr std::uint64_t USER_ADDRESS_LIMIT = 0x00007FFFFFFFFFFF;

// A host thread of the caller's group: memory, descriptors and signal handlers shared.
constexpr std::uint64_t THREAD_CLONE_FLAGS =
    CLONE_VM | CLONE_FS | CLONE_FILES | CLONE_SIGHAND | CLONE_THREAD | CLONE_SYSVSEM;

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

Outcome sys_gettid(Context& ctx) {
  return static_cast<std::int64_t>(ctx.thread.tid);
}

// thread_spawn(entry, stack top, argument, thread pointer): the new thread starts at
// entry as a called function would, with the argument in rdi, a zero return address on
// the 16-byte aligned stack top, and the thread pointer set. It starts with the
// caller's signal mask and nothing pending.
Outcome sys_thread_spawn(Context& ctx) {
  std::uint64_t entry = ctx.arg(0), stack_top = ctx.arg(1) & ~std::uint64_t{15};
  std::uint64_t tp = ctx.arg(3);
  if (entry > USER_ADDRESS_LIMIT || stack_top > USER_ADDRESS_LIMIT || stack_top < 16 ||
      tp > USER_ADDRESS_LIMIT)
    return error(ERR_INVAL);
  std::uint64_t sp = stack_top - 8;
  std::uint64_t zero = 0;
  if (!ctx.tracee().write(sp, &zero, sizeof zero)) return error(ERR_FAULT);
  trap::Registers regs{};
  if (!ctx.tracee().get_registers(regs)) return error(ERR_AGAIN);
  std::optional<std::int64_t> host_tid =
      ctx.tracee().inject(SYS_clone, {THREAD_CLONE_FLAGS, sp, 0, 0, 0});
  if (!host_tid) return error(ERR_AGAIN);
  if (*host_tid < 0) return kernel::host_error(static_cast<int>(-*host_tid));
  trap::GuestRef guest = ctx.kernel.platform().adopt(static_cast<pid_t>(*host_tid));
  if (!guest) return error(ERR_AGAIN);
  kernel::Thread& t = ctx.kernel.adopt_thread(ctx.process, std::move(guest));
  t.blocked_signals = ctx.thread.blocked_signals;
  regs.rip = entry;
  regs.rsp = sp;
  regs.rdi = ctx.arg(2);
  regs.rax = 0;
  regs.orig_rax = static_cast<std::uint64_t>(-1);
  regs.fs_base = tp;
  if (!t.tracee->set_registers(regs)) {
    ctx.kernel.end_thread(ctx.process, t);
    return error(ERR_AGAIN);
  }
  ctx.kernel.resume_thread(ctx.process, t);
  return static_cast<std::int64_t>(t.tid);
}

Outcome sys_thread_exit(Context& ctx) {
  ctx.kernel.end_thread(ctx.process, ctx.thread);
  return 0;
}

// Waits until thread id of the caller's process has exited, then forgets it.
Outcome sys_thread_join(Context& ctx) {
  kernel::Thread* target = ctx.process.thread(ctx.arg(0));
  if (!target || target->joined) return error(ERR_SRCH);
  if (target == &ctx.thread) return error(ERR_DEADLK);
  if (target->state != kernel::Thread::State::Exited) return kernel::blocked();
  // Dropped from the process once the kernel's loop is done with it.
  target->joined = true;
  return 0;
}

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
