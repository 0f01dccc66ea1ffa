/*
 * Gathers where a stopped thread faulted and words a process's death as one line of text.
 */
#include "crash_report.hpp"

#include <signal.h>

#include <cstdio>
#include <cstring>

#include "debug/trace.hpp"

namespace kernel {

namespace {

std::string hex(std::uint64_t value) {
  // The longest result is "0x", 16 digits and the terminator, 19 bytes.
  char text[24];
  std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
  return text;
}

bool memory_fault(int sig) {
  return sig == SIGSEGV || sig == SIGBUS;
}

}  // namespace

Fault read_fault(const trap::GuestThread& thread, int sig) {
  Fault fault;
  trap::Registers regs{};
  // When the registers cannot be read, rip stays 0.
  if (thread.get_registers(regs)) fault.rip = regs.rip;
  if (memory_fault(sig)) fault.address = thread.fault_address();
  return fault;
}

std::string describe_death(const std::string& name, std::uint64_t pid, std::uint64_t sig,
                           const std::optional<Fault>& fault) {
  std::string line =
      name + " (pid " + std::to_string(pid) + "): killed by " + debug::signal_name(sig);
  if (fault) {
    line += " at rip " + hex(fault->rip);
    // Tests whether an address is present, not its value, so a fault at address 0 is still
    // reported as 0x0.
    if (fault->address) line += " (fault address " + hex(*fault->address) + ")";
  }
  return line;
}

}  // namespace kernel
