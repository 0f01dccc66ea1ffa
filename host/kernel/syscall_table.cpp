#include "syscall_table.hpp"

#include <cstdio>
#include <cstdlib>

namespace kernel {

void SyscallTable::add(std::uint64_t number, const char* name, SyscallHandler handler,
                       Reach reach) {
  // The table is fixed when the host kernel is built: a number out of range
  // or given twice is a mistake in that build, not a guest's doing.
  if (number >= SIZE || entries_[number].handler) {
    std::fprintf(stderr, "velmora: system call %llu (%s) cannot be registered\n",
                 static_cast<unsigned long long>(number), name);
    std::abort();
  }
  entries_[number] = {name, handler, reach};
}

Outcome SyscallTable::dispatch(SyscallContext& ctx) const {
  std::uint64_t n = ctx.call.number;
  if (n >= SIZE || !entries_[n].handler) return error(velmora::abi::ERR_NOSYS);
  return entries_[n].handler(ctx);
}

const char* SyscallTable::name(std::uint64_t number) const {
  if (number < SIZE && entries_[number].name) return entries_[number].name;
  return "unknown";
}

std::vector<std::uint32_t> SyscallTable::memory_only() const {
  std::vector<std::uint32_t> numbers;
  for (std::size_t n = 0; n < SIZE; ++n)
    if (reaches_only_memory(n)) numbers.push_back(static_cast<std::uint32_t>(n));
  return numbers;
}

}  // namespace kernel
