// The system-call table: call numbers to their handlers and names. The
// kernel dispatches through it; the handlers, a layer above, register into it
// at start-up.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "file.hpp"
#include "process.hpp"

namespace kernel {

// What a system-call handler sees: the caller, the calling thread and its call.
struct SyscallContext : CallContext {
  Thread& thread;
  const Call& call;
  std::uint64_t arg(int i) const { return call.arg[i]; }
  // The calling thread on the platform; it shares the process's memory.
  trap::GuestThread& tracee() const { return *thread.tracee; }
};

using SyscallHandler = Outcome (*)(SyscallContext&);

class SyscallTable {
 public:
  static constexpr std::size_t SIZE = 64;

  // How much of its caller a handler needs.
  enum class Reach {
    // Registers too (it forks, maps memory, runs signal handlers...): the caller
    // is stopped for it.
    Registers,
    // Only the call's arguments and the caller's memory: the call may be answered
    // without a stop.
    Memory,
  };

  // Makes NUMBER call HANDLER, traced as NAME (a string that lives for good).
  void add(std::uint64_t number, const char* name, SyscallHandler handler,
           Reach reach = Reach::Registers);
  // Runs the handler of CTX's call; unknown numbers fail with ERR_NOSYS.
  Outcome dispatch(SyscallContext& ctx) const;
  // The call's name, "unknown" for a number without a handler.
  const char* name(std::uint64_t number) const;
  // The calls whose handlers reach only memory.
  std::vector<std::uint32_t> memory_only() const;
  bool reaches_only_memory(std::uint64_t number) const {
    return number < SIZE && entries_[number].handler && entries_[number].reach == Reach::Memory;
  }

 private:
  struct Entry {
    const char* name = nullptr;
    SyscallHandler handler = nullptr;
    Reach reach = Reach::Registers;
  };
  std::array<Entry, SIZE> entries_{};
};

}  // namespace kernel
