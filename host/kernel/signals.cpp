// Signals: sending, choosing the thread that takes one, the handler frame on the guest
// stack and the return from it.
#include <signal.h>

#include <cstring>

#include "kernel.hpp"

namespace kernel {

using namespace velmora::abi;

namespace {

// What a handler frame holds above its return address: everything sigreturn puts back.
struct SignalFrame {
  std::uint64_t magic;
  std::uint64_t signal;
  std::uint64_t mask;  // the thread's mask to go back to
  trap::Registers regs;
  trap::FpRegisters fp;
};

constexpr std::uint64_t FRAME_MAGIC = 0x76656c6d73696721;  // "velmsig!"
// Leaf functions may keep data below their stack pointer.
constexpr std::uint64_t RED_ZONE = 128;
// The direction and trap flags are clear when a handler starts.
constexpr std::uint64_t FLAGS_CLEARED_FOR_HANDLER = (1u << 10) | (1u << 8);
// The largest signal a 64-bit mask can name (bit n is signal n).
constexpr std::uint64_t MASKABLE_LIMIT = 63;

std::uint64_t bit(std::uint64_t sig) {
  return sig <= MASKABLE_LIMIT ? std::uint64_t{1} << sig : 0;
}

// The kill and stop signals can never be blocked.
constexpr std::uint64_t UNBLOCKABLE =
    (std::uint64_t{1} << SIGNAL_KILL) | (std::uint64_t{1} << SIGNAL_STOP);

// Calls that a signal for a handler cuts short; others finish first.
bool interruptible(std::uint64_t number) {
  switch (number) {
    case SYS_OPEN:
    case SYS_READ:
    case SYS_WRITE:
    case SYS_WAITPID:
    case SYS_SLEEP_MS:
    case SYS_POLL:
    case SYS_THREAD_JOIN:
    case SYS_FUTEX_WAIT:
    case SYS_SIGSUSPEND:
      return true;
    default:
      return false;
  }
}

int lowest_signal(std::uint64_t set) {
  return set ? __builtin_ctzll(set) : 0;
}

}  // namespace

// Stopping is not supported, so the stop signals do nothing either.
bool ignored_by_default(std::uint64_t sig) {
  switch (sig) {
    case 17:
    case 18:
    case 23:
    case 28:  // child, continue, urgent, window change
    case 19:
    case 20:
    case 21:
    case 22:  // stop, terminal stop, terminal in and out
      return true;
    default:
      return false;
  }
}

void Kernel::post_signal(Process& p, std::uint64_t sig, Thread* sender) {
  if (p.state == Process::State::Zombie) return;
  const SignalAction& action = p.signals[sig];
  if (sig == SIGNAL_KILL ||
      (sig > MASKABLE_LIMIT && action.handler == SIGNAL_DEFAULT && !ignored_by_default(sig))) {
    terminate(p, -static_cast<std::int64_t>(sig));
    return;
  }
  if (action.handler == SIGNAL_IGNORE || sig > MASKABLE_LIMIT) return;
  if (action.handler == SIGNAL_DEFAULT && ignored_by_default(sig)) return;
  if (sender && sender->state != Thread::State::Exited && !(sender->blocked_signals & bit(sig)))
    sender->pending_signals |= bit(sig);
  else
    p.pending_signals |= bit(sig);
  dispatch_signals(p);
}

void Kernel::post_thread_signal(Process& p, Thread& t, std::uint64_t sig) {
  if (p.state == Process::State::Zombie || t.state == Thread::State::Exited) return;
  const SignalAction& action = p.signals[sig];
  if (action.handler == SIGNAL_IGNORE || sig > MASKABLE_LIMIT) return;
  if (action.handler == SIGNAL_DEFAULT && ignored_by_default(sig)) return;
  t.pending_signals |= bit(sig);
  dispatch_signals(p);
}

bool Kernel::signal_deliverable(const Process& p, const Thread& t) const {
  return ((p.pending_signals | t.pending_signals) & ~t.blocked_signals) != 0;
}

void Kernel::dispatch_signals(Process& p) {
  for (auto& owner : p.threads) {
    Thread& t = *owner;
    if (p.state == Process::State::Zombie) return;
    if (t.state == Thread::State::Exited) continue;
    std::uint64_t takes = (p.pending_signals | t.pending_signals) & ~t.blocked_signals;
    if (!takes) continue;
    int sig = lowest_signal(takes);
    if (p.signals[sig].handler == SIGNAL_DEFAULT) {
      // Only terminating defaults get pending; nothing needs the thread to stop.
      terminate(p, -static_cast<std::int64_t>(sig));
      return;
    }
    // Process signals are taken by the first thread that can: the others leave them.
    p.pending_signals &= ~takes;
    t.pending_signals |= takes;
    if (t.state == Thread::State::Blocked) {
      interrupt_call(p, t);
    } else if (!t.in_kernel && !t.kicked) {
      t.kicked = t.tracee->interrupt(p.host_pid, INTERRUPT_SIGNAL);
    }
  }
}

void Kernel::interrupt_call(Process& p, Thread& t) {
  if (!t.pending || !interruptible(t.pending->number)) return;
  // Bytes already moved are reported, not lost.
  std::uint64_t n = t.pending->number;
  bool moved = (n == SYS_READ || n == SYS_WRITE) && t.wait.progress > 0;
  finish(p, t,
         moved ? static_cast<std::int64_t>(t.wait.progress) : -static_cast<std::int64_t>(ERR_INTR));
}

bool Kernel::deliver_signal(Process& p, Thread& t) {
  for (;;) {
    std::uint64_t takes = (p.pending_signals | t.pending_signals) & ~t.blocked_signals;
    if (!takes) {
      // A sigsuspend that ran no handler puts its caller's mask back itself.
      if (t.suspended_mask) t.blocked_signals = *t.suspended_mask;
      t.suspended_mask.reset();
      return true;
    }
    int sig = lowest_signal(takes);
    p.pending_signals &= ~bit(sig);
    t.pending_signals &= ~bit(sig);
    const SignalAction action = p.signals[sig];
    if (action.handler == SIGNAL_IGNORE) continue;
    if (action.handler == SIGNAL_DEFAULT) {
      if (ignored_by_default(sig)) continue;
      terminate(p, -static_cast<std::int64_t>(sig));
      return false;
    }
    SignalFrame frame{};
    frame.magic = FRAME_MAGIC;
    frame.signal = static_cast<std::uint64_t>(sig);
    frame.mask = t.suspended_mask ? *t.suspended_mask : t.blocked_signals;
    if (!t.tracee->get_registers(frame.regs) || !t.tracee->get_fp_registers(frame.fp)) {
      terminate(p, -static_cast<std::int64_t>(SIGNAL_KILL));
      return false;
    }
    std::uint64_t frame_at = (frame.regs.rsp - RED_ZONE - sizeof frame) & ~std::uint64_t{15};
    // The restorer is the handler's return address; the handler starts as a called
    // function does, its stack pointer 8 below a multiple of 16.
    std::uint64_t sp = frame_at - 8;
    trap::Registers regs = frame.regs;
    regs.rip = action.handler;
    regs.rsp = sp;
    regs.rdi = frame.signal;
    regs.rsi = 0;
    regs.rdx = frame_at;
    regs.rax = 0;
    regs.orig_rax = static_cast<std::uint64_t>(-1);
    regs.eflags &= ~FLAGS_CLEARED_FOR_HANDLER;
    if (!t.tracee->write(frame_at, &frame, sizeof frame) ||
        !t.tracee->write(sp, &action.restorer, sizeof action.restorer) ||
        !t.tracee->set_registers(regs)) {
      // No room for the frame: the stack is unusable.
      terminate(p, -static_cast<std::int64_t>(SIGNAL_SEGV));
      return false;
    }
    t.suspended_mask.reset();
    t.blocked_signals |= (action.mask | bit(sig)) & ~UNBLOCKABLE;
    return true;
  }
}

std::int64_t Kernel::return_from_signal(Process& p, Thread& t) {
  (void)p;
  trap::Registers now{};
  if (!t.tracee->get_registers(now)) return -static_cast<std::int64_t>(ERR_FAULT);
  SignalFrame frame{};
  if (!t.tracee->read(now.rsp, &frame, sizeof frame) || frame.magic != FRAME_MAGIC)
    return -static_cast<std::int64_t>(ERR_FAULT);
  trap::Registers regs = frame.regs;
  // Segment selectors are the kernel's, never the frame's.
  regs.cs = now.cs;
  regs.ss = now.ss;
  regs.ds = now.ds;
  regs.es = now.es;
  regs.fs = now.fs;
  regs.gs = now.gs;
  regs.orig_rax = static_cast<std::uint64_t>(-1);
  if (!t.tracee->set_fp_registers(frame.fp) || !t.tracee->set_registers(regs))
    return -static_cast<std::int64_t>(ERR_FAULT);
  t.blocked_signals = frame.mask & ~UNBLOCKABLE;
  return static_cast<std::int64_t>(regs.rax);
}

}  // namespace kernel
