// Signal dispositions: sigaction.
#include "syscalls.hpp"

namespace syscalls {

using namespace velmora::abi;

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
  return static_cast<std::int64_t>(old);
}

}  // namespace syscalls
