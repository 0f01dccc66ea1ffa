// The ptrace platform: a guest thread is a traced Linux thread, its
// registers and memory reached through ptrace. It knows the x86-64 machine,
// nothing of velmora.
#pragma once

#include <sys/types.h>
#include <sys/user.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform.hpp"

namespace trap {

class Notices;

// Stops of other host threads that a wait for one thread took, as waitpid
// reported them (host thread, status), oldest first.
using StopQueue = std::deque<std::pair<pid_t, int>>;

class Tracee : public GuestThread {
 public:
  Tracee() = default;
  explicit Tracee(pid_t pid) : pid_(pid) {}
  // A thread of the platform's: NOTICES holds the calls it waits in without a
  // stop when it runs under a call filter (null otherwise); STOPS takes the
  // stops of other threads that its waits collect.
  Tracee(pid_t pid, Notices* notices, StopQueue* stops)
      : pid_(pid), notices_(notices), stops_(stops) {}
  pid_t pid() const override { return pid_; }
  bool in_quick_call() const override;

  bool get_registers(Registers& regs) const override;
  bool set_registers(const Registers& regs) const override;
  // The x87 and SSE state.
  bool get_fp_registers(FpRegisters& regs) const override;
  bool set_fp_registers(const FpRegisters& regs) const override;
  // The call the tracee is stopped in; valid at a system-call entry stop.
  bool syscall_entry(SyscallEntry& entry) const override;
  // Stores the value the stopped call returns.
  bool set_result(std::int64_t value) const override;
  bool set_ip(std::uint64_t ip) const override;

  // Bulk guest memory access; all or nothing.
  bool read(std::uint64_t address, void* buffer, std::size_t size) const override;
  bool write(std::uint64_t address, const void* buffer, std::size_t size) const override;
  // Reads what is readable of [address, address + size); returns the count.
  std::size_t read_some(std::uint64_t address, void* buffer, std::size_t size) const override;
  bool write_code(std::uint64_t address, const void* buffer, std::size_t size) const override;
  // Looked up in the process's memory map.
  bool in_fixed_code(std::uint64_t address, std::size_t size) const override;

  // Resumes with every system call stopped and skipped.
  bool resume(int signal = 0) const override;
  bool resume_stopping_calls(int signal = 0) const override;
  bool rewind_cut_call() const override;
  // Runs one instruction, for a debugger. A system call instruction stops at
  // its entry as under resume, so stepping never lets a guest reach Linux.
  bool step(int signal = 0) const override;
  // Runs one real Linux system call in the tracee, which must be stopped at
  // an emulated system-call entry; the tracee is left stopped where it was,
  // with its registers unchanged. Yields the raw Linux result, or nothing
  // when the tracee died on the way.
  std::optional<std::int64_t> inject(std::uint64_t number,
                                     std::initializer_list<std::uint64_t> args) const override;
  // As inject, for a call that replaces the process image (execve): on
  // success the registers are the new image's and are left alone.
  std::optional<std::int64_t> inject_exec(std::uint64_t number,
                                          std::initializer_list<std::uint64_t> args) const override;
  std::optional<std::uint64_t> fault_address() const override;
  void kill() const override;
  // Makes this thread of host thread group GROUP stop with SIGNAL at its next chance.
  bool interrupt(pid_t group, int signal) const override;

 private:
  bool wait_syscall_stop(int expected_op, int request, bool any_thread = false) const;
  bool wait_own_stop(int& status, bool any_thread) const;
  bool ptrace_resume(int request, int signal) const;
  std::optional<std::int64_t> run_injected(std::uint64_t number,
                                           std::initializer_list<std::uint64_t> args,
                                           bool restore_on_success) const;
  pid_t pid_ = -1;
  Notices* notices_ = nullptr;  // null: every call stops the thread
  StopQueue* stops_ = nullptr;
  // Stopped by the filter inside a call's entry, rather than after the call
  // instruction: the call is still being made.
  mutable bool inside_filter_stop_ = false;
};

// What a waitpid status says about a tracee.
Stop decode_stop(int status);

// Waits for the first stop of a process or thread the tracee forked or cloned (it
// starts traced and stopped); false if it died first.
bool wait_forked_child(pid_t pid);

// Starts PATH with ARGV (and an empty environment) as a traced process.
// On success the process is stopped right after its execve, before its
// first instruction. On failure returns -1 and sets ERROR.
// With QUICK calls, it runs under a call filter whose listener goes into
// LISTENER (-1 where Linux could not install the filter: it then runs without).
pid_t spawn_traced(const std::string& path, const std::vector<std::string>& argv,
                   std::string& error, const std::vector<InheritedFd>& inherit = {},
                   const std::vector<std::uint32_t>& quick = {}, int* listener = nullptr);

}  // namespace trap
