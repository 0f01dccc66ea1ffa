// Every system call's handler, by number.
#include "syscalls.hpp"

namespace syscalls {

using namespace velmora::abi;

// Handlers that read only their arguments and the caller's memory. The host
// kernel injects Linux calls whose numbers must stay off this list (mmap 9,
// mprotect 10, munmap 11, brk 12, clone 56, execve 59, exit 60), and a
// program being started writes (1) before it runs: those numbers stop.
constexpr auto MEMORY = kernel::SyscallTable::Reach::Memory;

// Each row binds a number to a name and a handler. A row without a fourth argument takes the
// default reach of the table's add. MEMORY is a promise about the handler's body, so a handler
// that starts to use the caller's registers or to inject host calls must lose it here.
void register_handlers(kernel::SyscallTable& table) {
  table.add(SYS_EXIT, "exit", sys_exit);
  table.add(SYS_OPEN, "open", sys_open);
  table.add(SYS_CLOSE, "close", sys_close, MEMORY);
  table.add(SYS_READ, "read", sys_read, MEMORY);
  table.add(SYS_WRITE, "write", sys_write, MEMORY);
  table.add(SYS_LSEEK, "lseek", sys_lseek, MEMORY);
  table.add(SYS_GETPID, "getpid", sys_getpid, MEMORY);
  table.add(SYS_SCHED_YIELD, "sched_yield", sys_sched_yield);
  table.add(SYS_SLEEP_MS, "sleep_ms", sys_sleep_ms);
  table.add(SYS_BRK, "brk", sys_brk);
  table.add(SYS_FSTAT, "fstat", sys_fstat, MEMORY);
  table.add(SYS_DUP2, "dup2", sys_dup2, MEMORY);
  table.add(SYS_CLOCK_MS, "clock_ms", sys_clock_ms, MEMORY);
  table.add(SYS_PIPE, "pipe", sys_pipe, MEMORY);
  table.add(SYS_GETUID, "getuid", sys_getuid, MEMORY);
  table.add(SYS_SETUID, "setuid", sys_setuid);
  table.add(SYS_SIGACTION, "sigaction", sys_sigaction);
  table.add(SYS_SIGRETURN, "sigreturn", sys_sigreturn);
  table.add(SYS_SIGPROCMASK, "sigprocmask", sys_sigprocmask);
  table.add(SYS_SIGSUSPEND, "sigsuspend", sys_sigsuspend);
  table.add(SYS_MAP_ANON, "map_anon", sys_map_anon);
  table.add(SYS_MUNMAP, "munmap", sys_munmap);
  table.add(SYS_MPROTECT, "mprotect", sys_mprotect);
  table.add(SYS_RLIMIT, "rlimit", sys_rlimit);
  table.add(SYS_UMASK, "umask", sys_umask);
  table.add(SYS_LOCK, "lock", sys_lock);
  // The array of entries is read from the caller's memory and written back there, and blocking is
  // only a returned outcome, so the mark holds.
  table.add(SYS_POLL, "poll", sys_poll, MEMORY);
  table.add(SYS_UNLINK, "unlink", sys_unlink);
  table.add(SYS_MKDIR, "mkdir", sys_mkdir);
  table.add(SYS_RENAME, "rename", sys_rename);
  table.add(SYS_CHDIR, "chdir", sys_chdir);
  // Copies the stored directory name out to the caller; the path calls around it, which act on the
  // host's tree as the guest user, carry no mark.
  table.add(SYS_GETCWD, "getcwd", sys_getcwd, MEMORY);
  table.add(SYS_CHMOD, "chmod", sys_chmod);
  table.add(SYS_FUTIMENS, "futimens", sys_futimens);
  table.add(SYS_GETPPID, "getppid", sys_getppid, MEMORY);
  table.add(SYS_FORK, "fork", sys_fork);
  table.add(SYS_EXECVE, "execve", sys_execve);
  table.add(SYS_WAITPID, "waitpid", sys_waitpid, MEMORY);
  table.add(SYS_KILL, "kill", sys_kill);
  // Reads and rewrites the caller's registers to change fs_base, which goes beyond its memory.
  table.add(SYS_SET_THREAD_POINTER, "set_thread_pointer", sys_set_thread_pointer);
  // Injects a host clone into the caller and copies its registers for the new thread, so it cannot
  // carry MEMORY.
  table.add(SYS_THREAD_SPAWN, "thread_spawn", sys_thread_spawn);
  table.add(SYS_THREAD_EXIT, "thread_exit", sys_thread_exit);
  table.add(SYS_THREAD_JOIN, "thread_join", sys_thread_join);
  table.add(SYS_GETTID, "gettid", sys_gettid, MEMORY);
  // Reads the futex word from the caller's memory on the first run; later runs look only at the
  // wait state.
  table.add(SYS_FUTEX_WAIT, "futex_wait", sys_futex_wait, MEMORY);
  table.add(SYS_FUTEX_WAKE, "futex_wake", sys_futex_wake, MEMORY);
  table.add(SYS_IOPL, "iopl", sys_iopl);
  table.add(SYS_PHYS_ALLOC, "phys_alloc", sys_phys_alloc);
  table.add(SYS_PHYS_MAP, "phys_map", sys_phys_map);
  table.add(SYS_PCI_CONFIG, "pci_config", sys_pci_config);
}

}  // namespace syscalls
