// System-call handlers, grouped by family. Each handler validates its
// arguments and calls into the kernel layer.
#pragma once

#include <cstdint>
#include <string>

#include "kernel/kernel.hpp"
#include "kernel/syscall_table.hpp"

namespace syscalls {

using kernel::error;
using kernel::Outcome;

using Context = kernel::SyscallContext;

// Fills TABLE with every handler; the host kernel calls it once at start-up.
void register_handlers(kernel::SyscallTable& table);

// Reads a path given as address and length; false with ERR set if not.
bool read_path(Context& ctx, std::uint64_t address, std::uint64_t length, std::string& path,
               std::int64_t& err);

// Families.
Outcome sys_open(Context&);
Outcome sys_close(Context&);
Outcome sys_read(Context&);
Outcome sys_write(Context&);
Outcome sys_lseek(Context&);
Outcome sys_fstat(Context&);
Outcome sys_dup2(Context&);
Outcome sys_pipe(Context&);
Outcome sys_umask(Context&);
Outcome sys_lock(Context&);
Outcome sys_poll(Context&);
Outcome sys_brk(Context&);
Outcome sys_map_anon(Context&);
Outcome sys_munmap(Context&);
Outcome sys_mprotect(Context&);
Outcome sys_rlimit(Context&);
Outcome sys_clock_ms(Context&);
Outcome sys_sleep_ms(Context&);
Outcome sys_sched_yield(Context&);
Outcome sys_exit(Context&);
Outcome sys_getpid(Context&);
Outcome sys_getuid(Context&);
Outcome sys_setuid(Context&);
Outcome sys_sigaction(Context&);
Outcome sys_sigreturn(Context&);
Outcome sys_sigprocmask(Context&);
Outcome sys_sigsuspend(Context&);
Outcome sys_unlink(Context&);
Outcome sys_mkdir(Context&);
Outcome sys_rename(Context&);
Outcome sys_chdir(Context&);
Outcome sys_getcwd(Context&);
Outcome sys_chmod(Context&);
Outcome sys_futimens(Context&);
Outcome sys_getppid(Context&);
Outcome sys_fork(Context&);
Outcome sys_execve(Context&);
Outcome sys_waitpid(Context&);
Outcome sys_kill(Context&);
Outcome sys_set_thread_pointer(Context&);
Outcome sys_thread_spawn(Context&);
Outcome sys_thread_exit(Context&);
Outcome sys_thread_join(Context&);
Outcome sys_gettid(Context&);
Outcome sys_futex_wait(Context&);
Outcome sys_futex_wake(Context&);
Outcome sys_iopl(Context&);
Outcome sys_phys_alloc(Context&);
Outcome sys_phys_map(Context&);
Outcome sys_pci_config(Context&);

}  // namespace syscalls
