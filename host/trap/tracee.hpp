// The trap layer: one traced Linux process, its registers and memory.
// It knows ptrace and the x86-64 machine, nothing of velmora.
#pragma once

#include <sys/types.h>
#include <sys/user.h>

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

namespace trap {

using Registers = user_regs_struct;
using FpRegisters = user_fpregs_struct;

// A system-call entry as the tracee made it.
struct SyscallEntry {
  std::uint64_t number;
  std::uint64_t args[6];
  std::uint64_t ip;    // address just after the entry instruction
  bool native = true;  // false for a 32-bit entry (int 0x80 and the like)
};

class Tracee {
 public:
  Tracee() = default;
  explicit Tracee(pid_t pid) : pid_(pid) {}
  pid_t pid() const { return pid_; }

  bool get_registers(Registers& regs) const;
  bool set_registers(const Registers& regs) const;
  // The x87 and SSE state.
  bool get_fp_registers(FpRegisters& regs) const;
  bool set_fp_registers(const FpRegisters& regs) const;
  // The call the tracee is stopped in; valid at a system-call entry stop.
  bool syscall_entry(SyscallEntry& entry) const;
  // Stores the value the stopped call returns.
  bool set_result(std::int64_t value) const;
  // Moves the instruction pointer alone: cheaper than writing every register back.
  bool set_ip(std::uint64_t ip) const;

  // Bulk guest memory access; all or nothing.
  bool read(std::uint64_t address, void* buffer, std::size_t size) const;
  bool write(std::uint64_t address, const void* buffer, std::size_t size) const;
  // Reads what is readable of [address, address + size); returns the count.
  std::size_t read_some(std::uint64_t address, void* buffer, std::size_t size) const;

  // Resumes with every system call stopped and skipped.
  bool resume(int signal = 0) const;
  // Runs one instruction, for a debugger. A system call instruction stops at
  // its entry as under resume, so stepping never lets a guest reach Linux.
  bool step(int signal = 0) const;
  // Runs one real Linux system call in the tracee, which must be stopped at
  // an emulated system-call entry; the tracee is left stopped where it was,
  // with its registers unchanged. Yields the raw Linux result, or nothing
  // when the tracee died on the way.
  std::optional<std::int64_t> inject(std::uint64_t number,
                                     std::initializer_list<std::uint64_t> args) const;
  // As inject, for a call that replaces the process image (execve): on
  // success the registers are the new image's and are left alone.
  std::optional<std::int64_t> inject_exec(std::uint64_t number,
                                          std::initializer_list<std::uint64_t> args) const;
  void kill() const;
  // Makes this thread of host thread group GROUP stop with SIGNAL at its next chance.
  bool interrupt(pid_t group, int signal) const;

 private:
  bool wait_syscall_stop(int expected_op) const;
  std::optional<std::int64_t> run_injected(std::uint64_t number,
                                           std::initializer_list<std::uint64_t> args,
                                           bool restore_on_success) const;
  pid_t pid_ = -1;
};

// What a waitpid status says about a tracee.
struct Stop {
  enum Kind { Syscall, Signal, Exec, Exited, Killed, Event, Group } kind;
  int value = 0;  // exit code, signal number or event number
};
Stop decode_stop(int status);

// Waits for the first stop of a process or thread the tracee forked or cloned (it
// starts traced and stopped); false if it died first.
bool wait_forked_child(pid_t pid);

// A host descriptor the new process gets at a fixed number.
struct InheritedFd {
  int host_fd;
  int child_fd;
};

// Starts PATH with ARGV (and an empty environment) as a traced process.
// On success the process is stopped right after its execve, before its
// first instruction. On failure returns -1 and sets ERROR.
pid_t spawn_traced(const std::string& path, const std::vector<std::string>& argv,
                   std::string& error, const std::vector<InheritedFd>& inherit = {});

}  // namespace trap
