#include "crash_report.hpp"

#include <signal.h>
#include <sys/ptrace.h>

#include <cstdio>
#include <cstring>

#include "debug/trace.hpp"

namespace kernel {

namespace {

std::string hex(std::uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
  return text;
}

bool memory_fault(int sig) {
  return sig == SIGSEGV || sig == SIGBUS;
}

}  // namespace

Fault read_fault(const trap::Tracee& tracee, int sig) {
  Fault fault;
  trap::Registers regs{};
  if (tracee.get_registers(regs)) fault.rip = regs.rip;
  siginfo_t info{};
  if (memory_fault(sig) && ptrace(PTRACE_GETSIGINFO, tracee.pid(), nullptr, &info) == 0)
    fault.address = reinterpret_cast<std::uint64_t>(info.si_addr);
  return fault;
}

std::string describe_death(const std::string& name, std::uint64_t pid, std::uint64_t sig,
                           const std::optional<Fault>& fault) {
  std::string line = name + " (pid " + std::to_string(pid) + "): killed by " + debug::signal_name(sig);
  if (fault) {
    line += " at rip " + hex(fault->rip);
    if (fault->address) line += " (fault address " + hex(*fault->address) + ")";
  }
  return line;
}

}  // namespace kernel
