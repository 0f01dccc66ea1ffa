#include <array>

#include "syscalls.hpp"

namespace syscalls {

using namespace velmora::abi;

namespace {

struct Entry {
  const char* name = nullptr;
  Handler handler = nullptr;
};

constexpr std::size_t TABLE_SIZE = 64;

constexpr std::array<Entry, TABLE_SIZE> make_table() {
  std::array<Entry, TABLE_SIZE> t{};
  t[SYS_EXIT] = {"exit", sys_exit};
  t[SYS_OPEN] = {"open", sys_open};
  t[SYS_CLOSE] = {"close", sys_close};
  t[SYS_READ] = {"read", sys_read};
  t[SYS_WRITE] = {"write", sys_write};
  t[SYS_LSEEK] = {"lseek", sys_lseek};
  t[SYS_GETPID] = {"getpid", sys_getpid};
  t[SYS_SCHED_YIELD] = {"sched_yield", sys_sched_yield};
  t[SYS_SLEEP_MS] = {"sleep_ms", sys_sleep_ms};
  t[SYS_BRK] = {"brk", sys_brk};
  t[SYS_FSTAT] = {"fstat", sys_fstat};
  t[SYS_DUP2] = {"dup2", sys_dup2};
  t[SYS_CLOCK_MS] = {"clock_ms", sys_clock_ms};
  t[SYS_PIPE] = {"pipe", sys_pipe};
  t[SYS_GETUID] = {"getuid", sys_getuid};
  t[SYS_SETUID] = {"setuid", sys_setuid};
  t[SYS_SIGACTION] = {"sigaction", sys_sigaction};
  t[SYS_SIGRETURN] = {"sigreturn", sys_sigreturn};
  t[SYS_SIGPROCMASK] = {"sigprocmask", sys_sigprocmask};
  t[SYS_SIGSUSPEND] = {"sigsuspend", sys_sigsuspend};
  t[SYS_MAP_ANON] = {"map_anon", sys_map_anon};
  t[SYS_MUNMAP] = {"munmap", sys_munmap};
  t[SYS_MPROTECT] = {"mprotect", sys_mprotect};
  t[SYS_RLIMIT] = {"rlimit", sys_rlimit};
  t[SYS_UMASK] = {"umask", sys_umask};
  t[SYS_LOCK] = {"lock", sys_lock};
  t[SYS_POLL] = {"poll", sys_poll};
  t[SYS_UNLINK] = {"unlink", sys_unlink};
  t[SYS_MKDIR] = {"mkdir", sys_mkdir};
  t[SYS_RENAME] = {"rename", sys_rename};
  t[SYS_CHDIR] = {"chdir", sys_chdir};
  t[SYS_GETCWD] = {"getcwd", sys_getcwd};
  t[SYS_CHMOD] = {"chmod", sys_chmod};
  t[SYS_FUTIMENS] = {"futimens", sys_futimens};
  t[SYS_GETPPID] = {"getppid", sys_getppid};
  t[SYS_FORK] = {"fork", sys_fork};
  t[SYS_EXECVE] = {"execve", sys_execve};
  t[SYS_WAITPID] = {"waitpid", sys_waitpid};
  t[SYS_KILL] = {"kill", sys_kill};
  t[SYS_SET_THREAD_POINTER] = {"set_thread_pointer", sys_set_thread_pointer};
  t[SYS_THREAD_SPAWN] = {"thread_spawn", sys_thread_spawn};
  t[SYS_THREAD_EXIT] = {"thread_exit", sys_thread_exit};
  t[SYS_THREAD_JOIN] = {"thread_join", sys_thread_join};
  t[SYS_GETTID] = {"gettid", sys_gettid};
  t[SYS_FUTEX_WAIT] = {"futex_wait", sys_futex_wait};
  t[SYS_FUTEX_WAKE] = {"futex_wake", sys_futex_wake};
  t[SYS_IOPL] = {"iopl", sys_iopl};
  t[SYS_PHYS_ALLOC] = {"phys_alloc", sys_phys_alloc};
  t[SYS_PHYS_MAP] = {"phys_map", sys_phys_map};
  t[SYS_PCI_CONFIG] = {"pci_config", sys_pci_config};
  return t;
}

constexpr std::array<Entry, TABLE_SIZE> TABLE = make_table();

}  // namespace

Outcome dispatch(Context& ctx) {
  std::uint64_t n = ctx.call.number;
  if (n >= TABLE_SIZE || !TABLE[n].handler) return error(ERR_NOSYS);
  return TABLE[n].handler(ctx);
}

const char* name(std::uint64_t number) {
  if (number < TABLE_SIZE && TABLE[number].name) return TABLE[number].name;
  return "unknown";
}

}  // namespace syscalls
