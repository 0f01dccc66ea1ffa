// Signals: sigaction, sigreturn, sigprocmask, sigsuspend.
#include "syscalls.hpp"

namespace syscalls {

using namespace velmora::abi;

namespace {

// Signals a mask can name (bit n is signal n); kill and stop can never be blocked.
constexpr std::uint64_t MASKABLE =
    ~std::uint64_t{1} & ~(std::uint64_t{1} << SIGNAL_KILL) & ~(std::uint64_t{1} << SIGNAL_STOP);

enum MaskHow : std::uint64_t { MASK_BLOCK = 0, MASK_UNBLOCK = 1, MASK_SET = 2, MASK_PENDING = 3 };

}  // namespace

Outcome sys_sigaction(Context& ctx) {
  std::uint64_t sig = ctx.arg(0);
  if (sig == 0 || sig > SIGNAL_COUNT) return error(ERR_INVAL);
  kernel::SignalAction& action = ctx.process.signals[sig];
  std::uint64_t old = action.handler;
  std::uint64_t handler = ctx.arg(1);
  // The kill and stop signals keep their default action.
  if ((sig == SIGNAL_KILL || sig == SIGNAL_STOP) && handler != SIGNAL_DEFAULT)
    return error(ERR_INVAL);
  action = {handler, ctx.arg(2), ctx.arg(3)};
  // A signal that is now ignored is dropped where it waits.
  bool ignored =
      handler == SIGNAL_IGNORE || (handler == SIGNAL_DEFAULT && kernel::ignored_by_default(sig));
  if (ignored && sig < 64) {
    std::uint64_t bit = std::uint64_t{1} << sig;
    ctx.process.pending_signals &= ~bit;
    for (auto& t : ctx.process.threads) t->pending_signals &= ~bit;
  }
  return static_cast<std::int64_t>(old);
}

Outcome sys_sigreturn(Context& ctx) {
  return ctx.kernel.return_from_signal(ctx.process, ctx.thread);
}

// sigprocmask(how, mask, 0) → the mask before the call; how 3 answers the signals
// pending for the caller instead and changes nothing. The results are masks, not
// errors, whatever their top bit.
Outcome sys_sigprocmask(Context& ctx) {
  kernel::Thread& t = ctx.thread;
  std::uint64_t old = t.blocked_signals;
  std::uint64_t mask = ctx.arg(1) & MASKABLE;
  switch (ctx.arg(0)) {
    case MASK_BLOCK:
      t.blocked_signals |= mask;
      break;
    case MASK_UNBLOCK:
      t.blocked_signals &= ~mask;
      break;
    case MASK_SET:
      t.blocked_signals = mask;
      break;
    case MASK_PENDING:
      return static_cast<std::int64_t>(t.pending_signals | ctx.process.pending_signals);
    default:
      return error(ERR_INVAL);
  }
  // Signals just unblocked are taken on the way out of this call.
  return static_cast<std::int64_t>(old);
}

// sigsuspend(mask): waits with MASK in place until a signal is taken; always EINTR.
// The handler runs with MASK still in place, and its return restores the old mask.
Outcome sys_sigsuspend(Context& ctx) {
  kernel::Thread& t = ctx.thread;
  if (!ctx.wait.started) {
    ctx.wait.started = true;
    t.suspended_mask = t.blocked_signals;
    t.blocked_signals = ctx.arg(0) & MASKABLE;
  }
  if (ctx.kernel.signal_deliverable(ctx.process, t)) return error(ERR_INTR);
  return kernel::blocked();
}

}  // namespace syscalls
