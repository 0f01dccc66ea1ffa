#include "tracee.hpp"

#include "call_filter.hpp"

#include <fcntl.h>
#include <linux/audit.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>

namespace trap {

namespace {

// The 2-byte `syscall` instruction the tracee stopped after.
constexpr std::uint64_t SYSCALL_INSN_SIZE = 2;

using SyscallInfo = __ptrace_syscall_info;

long get_syscall_info(pid_t pid, SyscallInfo& info) {
  return ptrace(PTRACE_GET_SYSCALL_INFO, pid, reinterpret_cast<void*>(sizeof info), &info);
}

bool is_fault_signal(int sig) {
  return sig == SIGSEGV || sig == SIGBUS || sig == SIGILL || sig == SIGFPE;
}

}  // namespace

bool Tracee::in_quick_call() const {
  return notices_ && notices_->find(pid_);
}

bool Tracee::get_registers(Registers& regs) const {
  if (in_quick_call()) return false;
  return ptrace(PTRACE_GETREGS, pid_, nullptr, &regs) == 0;
}

bool Tracee::set_registers(const Registers& regs) const {
  if (in_quick_call()) return false;
  return ptrace(PTRACE_SETREGS, pid_, nullptr, &regs) == 0;
}

bool Tracee::get_fp_registers(FpRegisters& regs) const {
  if (in_quick_call()) return false;
  return ptrace(PTRACE_GETFPREGS, pid_, nullptr, &regs) == 0;
}

bool Tracee::set_fp_registers(const FpRegisters& regs) const {
  if (in_quick_call()) return false;
  return ptrace(PTRACE_SETFPREGS, pid_, nullptr, &regs) == 0;
}

bool Tracee::syscall_entry(SyscallEntry& entry) const {
  if (notices_) {
    if (Notices::Notice* notice = notices_->find(pid_)) {
      entry = notice->entry;
      return true;
    }
  }
  SyscallInfo info{};
  if (get_syscall_info(pid_, info) < 0) return false;
  bool filtered = info.op == PTRACE_SYSCALL_INFO_SECCOMP;
  if (info.op != PTRACE_SYSCALL_INFO_ENTRY && !filtered) return false;
  // A filter stop must not let the call through to Linux: it is skipped at
  // once, whatever happens to the thread next, and returns what set_result puts.
  if (filtered && ptrace(PTRACE_POKEUSER, pid_, offsetof(Registers, orig_rax),
                         reinterpret_cast<void*>(-1L)) != 0)
    return false;
  // The low 32 bits name the call, as Linux and the call filter read them.
  // The seccomp form has the same leading number and arguments as the entry form.
  entry.number = static_cast<std::uint32_t>(filtered ? info.seccomp.nr : info.entry.nr);
  for (int i = 0; i < 6; ++i) entry.args[i] = filtered ? info.seccomp.args[i] : info.entry.args[i];
  entry.ip = info.instruction_pointer;
  entry.native = info.arch == AUDIT_ARCH_X86_64;
  inside_filter_stop_ = filtered;
  return true;
}

bool Tracee::set_result(std::int64_t value) const {
  if (notices_) {
    if (Notices::Notice* notice = notices_->find(pid_)) {
      notice->result = value;
      return true;
    }
  }
  return ptrace(PTRACE_POKEUSER, pid_, offsetof(Registers, rax), reinterpret_cast<void*>(value)) ==
         0;
}

bool Tracee::set_ip(std::uint64_t ip) const {
  if (in_quick_call()) return false;
  return ptrace(PTRACE_POKEUSER, pid_, offsetof(Registers, rip), reinterpret_cast<void*>(ip)) == 0;
}

bool Tracee::read(std::uint64_t address, void* buffer, std::size_t size) const {
  if (size == 0) return true;
  iovec local{buffer, size};
  iovec remote{reinterpret_cast<void*>(address), size};
  return process_vm_readv(pid_, &local, 1, &remote, 1, 0) == static_cast<ssize_t>(size);
}

std::size_t Tracee::read_some(std::uint64_t address, void* buffer, std::size_t size) const {
  iovec local{buffer, size};
  iovec remote{reinterpret_cast<void*>(address), size};
  ssize_t n = process_vm_readv(pid_, &local, 1, &remote, 1, 0);
  return n > 0 ? static_cast<std::size_t>(n) : 0;
}

bool Tracee::write(std::uint64_t address, const void* buffer, std::size_t size) const {
  if (size == 0) return true;
  iovec local{const_cast<void*>(buffer), size};
  iovec remote{reinterpret_cast<void*>(address), size};
  return process_vm_writev(pid_, &local, 1, &remote, 1, 0) == static_cast<ssize_t>(size);
}

bool Tracee::write_code(std::uint64_t address, const void* buffer, std::size_t size) const {
  // The memory file writes past the page protection, whether the tracee is
  // stopped or not.
  std::string mem = "/proc/" + std::to_string(pid_) + "/mem";
  int fd = open(mem.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd >= 0) {
    ssize_t n = pwrite(fd, buffer, size, static_cast<off_t>(address));
    close(fd);
    if (n == static_cast<ssize_t>(size)) return true;
  }
  // Where that file is closed to writes: word by word through ptrace, which
  // needs the tracee stopped; the bytes around the range are read first and kept.
  const auto* bytes = static_cast<const std::uint8_t*>(buffer);
  std::uint64_t start = address & ~std::uint64_t{7};
  for (std::uint64_t word_at = start; word_at < address + size; word_at += 8) {
    errno = 0;
    long word = ptrace(PTRACE_PEEKDATA, pid_, reinterpret_cast<void*>(word_at), nullptr);
    if (word == -1 && errno != 0) return false;
    auto* slot = reinterpret_cast<std::uint8_t*>(&word);
    for (std::uint64_t i = 0; i < 8; ++i) {
      std::uint64_t at = word_at + i;
      if (at >= address && at < address + size) slot[i] = bytes[at - address];
    }
    if (ptrace(PTRACE_POKEDATA, pid_, reinterpret_cast<void*>(word_at),
               reinterpret_cast<void*>(word)) != 0)
      return false;
  }
  return true;
}

bool Tracee::in_fixed_code(std::uint64_t address, std::size_t size) const {
  std::string maps = "/proc/" + std::to_string(pid_) + "/maps";
  int fd = open(maps.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::string text;
  char chunk[4096];
  ssize_t n;
  while ((n = ::read(fd, chunk, sizeof chunk)) > 0) text.append(chunk, static_cast<std::size_t>(n));
  close(fd);
  // Lines read "start-end perms offset device inode path", addresses in hex.
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end_of_line = text.find('\n', at);
    if (end_of_line == std::string::npos) end_of_line = text.size();
    const char* line = text.c_str() + at;
    char* rest = nullptr;
    std::uint64_t start = std::strtoull(line, &rest, 16);
    std::uint64_t end = *rest == '-' ? std::strtoull(rest + 1, &rest, 16) : 0;
    if (address >= start && address < end) {
      // A private mapping without write access: what the guest runs there is
      // either anonymous memory or its executable's file, which Linux keeps from
      // being written while it runs.
      bool fixed =
          rest[0] == ' ' && rest[1] == 'r' && rest[2] == '-' && rest[3] != '\0' && rest[4] == 'p';
      return fixed && size <= end - address;
    }
    at = end_of_line + 1;
  }
  return false;
}

bool Tracee::resume(int signal) const {
  if (notices_ && notices_->answer(pid_)) {
    notices_->running(pid_, true);
    return true;
  }
  inside_filter_stop_ = false;
  if (!notices_) return ptrace_resume(PTRACE_SYSEMU, signal);
  // Under the call filter the filter stops the calls.
  notices_->running(pid_, true);
  return ptrace_resume(PTRACE_CONT, signal);
}

bool Tracee::rewind_cut_call() const {
  if (!notices_) return true;
  Registers regs{};
  if (!get_registers(regs)) return false;
  // Linux's "restart" results: the call was withdrawn from the listener.
  constexpr long RESTART_FIRST = -516, RESTART_LAST = -512;
  long result = static_cast<long>(regs.rax);
  if (static_cast<long>(regs.orig_rax) < 0 || result < RESTART_FIRST || result > RESTART_LAST)
    return true;
  regs.rax = regs.orig_rax;
  regs.orig_rax = static_cast<std::uint64_t>(-1);
  regs.rip -= SYSCALL_INSN_SIZE;
  return set_registers(regs);
}

bool Tracee::resume_stopping_calls(int signal) const {
  // A quick call waiting for its answer cannot be turned into a stop.
  if (in_quick_call()) return resume(signal);
  inside_filter_stop_ = false;
  // SYSEMU stops every call at its entry, before the filter sees it.
  if (notices_) notices_->running(pid_, false);
  return ptrace_resume(PTRACE_SYSEMU, signal);
}

bool Tracee::ptrace_resume(int request, int signal) const {
  return ptrace(static_cast<__ptrace_request>(request), pid_, nullptr,
                reinterpret_cast<void*>(static_cast<long>(signal))) == 0;
}

bool Tracee::step(int signal) const {
  if (in_quick_call()) return false;
  inside_filter_stop_ = false;
  if (notices_) notices_->running(pid_, false);
  return ptrace(PTRACE_SYSEMU_SINGLESTEP, pid_, nullptr,
                reinterpret_cast<void*>(static_cast<long>(signal))) == 0;
}

void Tracee::kill() const {
  ::kill(pid_, SIGKILL);
}

bool Tracee::interrupt(pid_t group, int signal) const {
  return syscall(SYS_tgkill, group, pid_, signal) == 0;
}

// Resumes the tracee with REQUEST until its next system-call stop of kind
// EXPECTED_OP, passing over stops of other kinds. Signals that arrive
// meanwhile are dropped: a guest receives no Linux signals of its own.
bool Tracee::wait_syscall_stop(int expected_op, int request, bool any_thread) const {
  for (;;) {
    if (ptrace(static_cast<__ptrace_request>(request), pid_, nullptr, nullptr) != 0) return false;
    int status = 0;
    if (!wait_own_stop(status, any_thread)) return false;
    Stop stop = decode_stop(status);
    if (stop.kind == Stop::Exited || stop.kind == Stop::Killed) return false;
    // A fault here (an image that failed to load) would only come back if
    // passed over: the process is dead.
    if (stop.kind == Stop::Signal && is_fault_signal(stop.value)) {
      kill();
      return false;
    }
    if (stop.kind != Stop::Syscall) continue;
    SyscallInfo info{};
    if (get_syscall_info(pid_, info) < 0) return false;
    if (info.op == expected_op) return true;
  }
}

// Waits for this thread's next stop. With ANY_THREAD the wait takes every
// host thread's stops and queues the others': an exec cannot end before the
// caller's other threads, killed by it, are reaped, and they are reaped only
// by a wait that takes them.
bool Tracee::wait_own_stop(int& status, bool any_thread) const {
  if (!any_thread || !stops_) return waitpid(pid_, &status, __WALL) == pid_;
  for (;;) {
    int other = 0;
    pid_t got = waitpid(-1, &other, __WALL);
    if (got == pid_) {
      status = other;
      return true;
    }
    if (got > 0)
      stops_->push_back({got, other});
    else if (errno != EINTR)
      return false;
  }
}

std::optional<std::int64_t> Tracee::inject(std::uint64_t number,
                                           std::initializer_list<std::uint64_t> args) const {
  return run_injected(number, args, true);
}

std::optional<std::int64_t> Tracee::inject_exec(std::uint64_t number,
                                                std::initializer_list<std::uint64_t> args) const {
  return run_injected(number, args, false);
}

std::optional<std::int64_t> Tracee::run_injected(std::uint64_t number,
                                                 std::initializer_list<std::uint64_t> args,
                                                 bool restore_on_success) const {
  // A call the filter hands out would wait for an answer that never comes.
  if (notices_ && notices_->is_quick(number)) return std::nullopt;
  Registers saved{};
  if (!get_registers(saved)) return std::nullopt;
  Registers regs = saved;
  std::uint64_t values[6] = {};
  std::size_t i = 0;
  for (std::uint64_t a : args) values[i++] = a;
  regs.rax = regs.orig_rax = number;
  regs.rdi = values[0];
  regs.rsi = values[1];
  regs.rdx = values[2];
  regs.r10 = values[3];
  regs.r8 = values[4];
  regs.r9 = values[5];
  // An exec (the one call that does not restore) must let the wait reap threads.
  bool any_thread = !restore_on_success;
  if (inside_filter_stop_) {
    // Stopped by the filter inside the call's entry: the number changed there
    // is the call Linux makes now (the filter, asked again, lets it through).
    inside_filter_stop_ = false;
    if (!set_registers(regs)) return std::nullopt;
    if (!wait_syscall_stop(PTRACE_SYSCALL_INFO_EXIT, PTRACE_SYSCALL, any_thread))
      return std::nullopt;
  } else {
    // The emulated call has been skipped already: rewind onto its `syscall`
    // instruction so that it runs again, this time for real.
    regs.rip = saved.rip - SYSCALL_INSN_SIZE;
    if (!set_registers(regs)) return std::nullopt;
    if (notices_) {
      // Under the filter the call stops there first, and then runs.
      if (!wait_syscall_stop(PTRACE_SYSCALL_INFO_SECCOMP, PTRACE_CONT)) return std::nullopt;
    } else if (!wait_syscall_stop(PTRACE_SYSCALL_INFO_ENTRY, PTRACE_SYSCALL)) {
      return std::nullopt;
    }
    if (!wait_syscall_stop(PTRACE_SYSCALL_INFO_EXIT, PTRACE_SYSCALL, any_thread))
      return std::nullopt;
  }
  Registers after{};
  if (!get_registers(after)) return std::nullopt;
  std::int64_t result = static_cast<std::int64_t>(after.rax);
  if ((restore_on_success || result < 0) && !set_registers(saved)) return std::nullopt;
  return result;
}

bool wait_forked_child(pid_t pid) {
  for (;;) {
    int status = 0;
    if (waitpid(pid, &status, __WALL) != pid) return false;
    Stop stop = decode_stop(status);
    if (stop.kind == Stop::Exited || stop.kind == Stop::Killed) return false;
    if (stop.kind == Stop::Signal && stop.value == SIGSTOP) return true;
    if (ptrace(PTRACE_CONT, pid, nullptr, nullptr) != 0) return false;
  }
}

Stop decode_stop(int status) {
  if (WIFEXITED(status)) return {Stop::Exited, WEXITSTATUS(status)};
  if (WIFSIGNALED(status)) return {Stop::Killed, WTERMSIG(status)};
  int sig = WSTOPSIG(status);
  if (sig == (SIGTRAP | 0x80)) return {Stop::Syscall, 0};
  int event = status >> 16;
  if (event == PTRACE_EVENT_STOP) return {Stop::Group, sig};
  // A call the filter stops: a system-call stop like the others.
  if (event == PTRACE_EVENT_SECCOMP) return {Stop::Syscall, 0};
  if (event == PTRACE_EVENT_EXEC) return {Stop::Exec, event};
  if (event != 0) return {Stop::Event, event};
  return {Stop::Signal, sig};
}

namespace {

// Runs in the forked child: becomes a tracee and executes PATH.
[[noreturn]] void exec_child(const char* path, char* const* argv, int error_fd,
                             const std::vector<InheritedFd>& inherit,
                             const std::vector<sock_filter>* filter) {
  for (const InheritedFd& fd : inherit) dup2(fd.host_fd, fd.child_fd);
  sigset_t all;
  sigemptyset(&all);
  sigprocmask(SIG_SETMASK, &all, nullptr);
  for (int sig = 1; sig < NSIG; ++sig) signal(sig, SIG_DFL);
  // Terminal signals belong to the host kernel, not to its guests.
  setpgid(0, 0);
  if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) {
    int err = errno;
    (void)!::write(error_fd, &err, sizeof err);
    _exit(127);
  }
  raise(SIGSTOP);
  // From here on every call stops for the tracer, which lets the exec through.
  // A Linux without the filter's features runs the guest without it: then
  // every call stops, as the tracer sees by the missing filter stop.
  if (filter) (void)install_call_filter(*filter);
  char* const empty_env[] = {nullptr};
  execve(path, argv, empty_env);
  int err = errno;
  (void)!::write(error_fd, &err, sizeof err);
  _exit(127);
}

}  // namespace

pid_t spawn_traced(const std::string& path, const std::vector<std::string>& argv,
                   std::string& error, const std::vector<InheritedFd>& inherit,
                   const std::vector<std::uint32_t>& quick, int* listener) {
  std::vector<sock_filter> program;
  if (!quick.empty()) program = call_filter_program(quick);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  int error_pipe[2];
  if (pipe2(error_pipe, O_CLOEXEC) != 0) {
    error = std::strerror(errno);
    return -1;
  }
  pid_t pid = fork();
  if (pid < 0) {
    error = std::strerror(errno);
    close(error_pipe[0]);
    close(error_pipe[1]);
    return -1;
  }
  if (pid == 0) {
    close(error_pipe[0]);
    exec_child(path.c_str(), args.data(), error_pipe[1], inherit,
               quick.empty() ? nullptr : &program);
  }
  close(error_pipe[1]);
  auto fail = [&](const std::string& why) {
    ::kill(pid, SIGKILL);
    waitpid(pid, nullptr, __WALL);
    close(error_pipe[0]);
    error = why;
    return -1;
  };
  int status = 0;
  if (waitpid(pid, &status, __WALL) != pid || !WIFSTOPPED(status)) {
    int err = 0;
    if (::read(error_pipe[0], &err, sizeof err) == sizeof err) return fail(std::strerror(err));
    return fail("could not trace the process");
  }
  // Forks and threads made for the guest are traced from their first instruction.
  long options = PTRACE_O_TRACESYSGOOD | PTRACE_O_TRACEEXEC | PTRACE_O_EXITKILL |
                 PTRACE_O_TRACEFORK | PTRACE_O_TRACECLONE | PTRACE_O_TRACESECCOMP;
  base::UniqueFd taken;
  if (ptrace(PTRACE_SETOPTIONS, pid, nullptr, reinterpret_cast<void*>(options)) != 0)
    return fail(std::strerror(errno));
  if (ptrace(PTRACE_CONT, pid, nullptr, nullptr) != 0) return fail(std::strerror(errno));
  for (;;) {
    if (waitpid(pid, &status, __WALL) != pid) return fail(std::strerror(errno));
    Stop stop = decode_stop(status);
    if (stop.kind == Stop::Exec) break;
    if (stop.kind == Stop::Exited || stop.kind == Stop::Killed) {
      int err = 0;
      if (::read(error_pipe[0], &err, sizeof err) == sizeof err) return fail(std::strerror(err));
      return fail("the process ended before it started");
    }
    if (stop.kind == Stop::Signal && is_fault_signal(stop.value))
      return fail("the program could not be loaded");
    // The first call the filter stops is the exec: the filter is in place.
    if (stop.kind == Stop::Syscall && !quick.empty() && !taken.valid()) {
      std::string why;
      taken = take_call_listener(pid, why);
      if (!taken.valid()) return fail(why);
    }
    // Anything else before the exec (a stray stop, the exec's own filter
    // stop) is passed over: the call runs.
    if (ptrace(PTRACE_CONT, pid, nullptr, nullptr) != 0) return fail(std::strerror(errno));
  }
  close(error_pipe[0]);
  if (listener) *listener = taken.release();
  return pid;
}

}  // namespace trap
