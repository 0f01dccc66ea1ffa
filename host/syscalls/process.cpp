// Process identity and end: exit, getpid, getuid, setuid.
#include <limits>

#include "syscalls.hpp"

namespace syscalls {

using namespace velmora::abi;

Outcome sys_exit(Context& ctx) {
  // Like a host exit status, only the low eight bits remain.
  ctx.kernel.terminate(ctx.process, static_cast<std::int64_t>(ctx.arg(0) & 0xff));
  return 0;
}

Outcome sys_getpid(Context& ctx) { return static_cast<std::int64_t>(ctx.process.pid); }

Outcome sys_getuid(Context& ctx) { return ctx.process.uid; }

Outcome sys_setuid(Context& ctx) {
  std::uint64_t uid = ctx.arg(0);
  if (uid > std::numeric_limits<std::uint32_t>::max()) return error(ERR_INVAL);
  if (ctx.process.uid != 0 && uid != ctx.process.uid) return error(ERR_PERM);
  ctx.process.uid = static_cast<std::uint32_t>(uid);
  return 0;
}

}  // namespace syscalls
