// Address space: brk, map_anon, munmap, mprotect, and the data limit. These
// change the guest's own mappings, so each runs as a real host call inside
// the guest, and each tells the process that its mappings changed.
#include <sys/mman.h>
#include <sys/syscall.h>

#include "syscalls.hpp"

namespace syscalls {

using namespace velmora::abi;

namespace {

constexpr std::uint64_t PAGE = 4096;

// The break as the host knows it, learnt at the first brk call.
bool ensure_break(Context& ctx) {
  kernel::Process& p = ctx.process;
  if (p.break_start) return true;
  std::optional<std::int64_t> now = p.tracee->inject(SYS_brk, {0});
  if (!now || *now <= 0) return false;
  p.break_start = p.break_now = static_cast<std::uint64_t>(*now);
  return true;
}

}  // namespace

Outcome sys_brk(Context& ctx) {
  kernel::Process& p = ctx.process;
  if (!ensure_break(ctx)) return 0;
  std::uint64_t want = ctx.arg(0);
  if (want == 0 || want < p.break_start) return static_cast<std::int64_t>(p.break_now);
  // Refused: the answer stays below the request.
  if (want - p.break_start > p.data_limit.soft) return static_cast<std::int64_t>(p.break_now);
  std::optional<std::int64_t> got = p.tracee->inject(SYS_brk, {want});
  p.mappings_changed();
  if (!got) return 0;
  if (*got > 0) p.break_now = static_cast<std::uint64_t>(*got);
  return static_cast<std::int64_t>(p.break_now);
}

Outcome sys_map_anon(Context& ctx) {
  std::uint64_t size = ctx.arg(0);
  if (size == 0 || size > (std::uint64_t{1} << 47)) return error(ERR_INVAL);
  size = (size + PAGE - 1) & ~(PAGE - 1);
  std::optional<std::int64_t> address = ctx.process.tracee->inject(
      SYS_mmap, {0, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                 static_cast<std::uint64_t>(-1), 0});
  ctx.process.mappings_changed();
  if (!address) return error(ERR_NOMEM);
  if (*address < 0) return error(ERR_NOMEM);
  return *address;
}

Outcome sys_munmap(Context& ctx) {
  std::uint64_t address = ctx.arg(0);
  std::uint64_t size = ctx.arg(1);
  if (address % PAGE || size == 0) return error(ERR_INVAL);
  std::optional<std::int64_t> result = ctx.process.tracee->inject(SYS_munmap, {address, size});
  ctx.process.mappings_changed();
  if (!result) return error(ERR_INVAL);
  return *result < 0 ? *result : 0;
}

Outcome sys_mprotect(Context& ctx) {
  std::uint64_t address = ctx.arg(0);
  std::uint64_t length = ctx.arg(1);
  std::uint64_t protection = ctx.arg(2);
  constexpr std::uint64_t KNOWN = PROTECT_READ | PROTECT_WRITE | PROTECT_EXEC;
  if (address % PAGE || (protection & ~KNOWN)) return error(ERR_INVAL);
  if (length == 0) return 0;
  if (length > (std::uint64_t{1} << 47)) return error(ERR_NOMEM);
  std::optional<std::int64_t> result =
      ctx.process.tracee->inject(SYS_mprotect, {address, length, protection});
  ctx.process.mappings_changed();
  if (!result) return error(ERR_NOMEM);
  return *result < 0 ? *result : 0;
}

Outcome sys_rlimit(Context& ctx) {
  if (ctx.arg(0) != RESOURCE_DATA) return error(ERR_INVAL);
  kernel::Process& p = ctx.process;
  ResourceLimit want = p.data_limit;
  if (ctx.arg(1)) {
    if (!ctx.tracee().read(ctx.arg(1), &want, sizeof want)) return error(ERR_FAULT);
    if (want.soft > want.hard) return error(ERR_INVAL);
    // Only the superuser raises a hard limit.
    if (want.hard > p.data_limit.hard && p.uid != 0) return error(ERR_PERM);
  }
  if (ctx.arg(2) && !ctx.tracee().write(ctx.arg(2), &p.data_limit, sizeof p.data_limit))
    return error(ERR_FAULT);
  p.data_limit = want;
  return 0;
}

}  // namespace syscalls
