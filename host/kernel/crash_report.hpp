// One line on standard error for every guest process that a signal ends.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "trap/platform.hpp"

namespace kernel {

// Where a hardware fault hit: the instruction and, for memory faults, the address.
struct Fault {
  std::uint64_t rip = 0;
  std::optional<std::uint64_t> address;
};

// The fault the stopped THREAD took with host signal SIG.
Fault read_fault(const trap::GuestThread& thread, int sig);

// "NAME (pid N): killed by SIGSEGV at rip 0x... (fault address 0x...)".
std::string describe_death(const std::string& name, std::uint64_t pid, std::uint64_t sig,
                           const std::optional<Fault>& fault);

}  // namespace kernel
