// Processes making processes: fork, execve, waitpid, kill, getppid.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "kernel/exec.hpp"
#include "kernel/host_file.hpp"
#include "syscalls.hpp"

namespace syscalls {

using namespace velmora::abi;
using kernel::Namespace;
using kernel::PathTarget;
using kernel::Process;

namespace {

// Argument and environment blocks larger than this are refused.
constexpr std::uint64_t MAX_EXEC_BLOCK = 1 << 20;
constexpr std::uint64_t PAGE = 4096;

// Splits a block of NUL-separated strings whose final NUL is not counted.
std::vector<std::string> split_block(const std::string& block) {
  std::vector<std::string> strings;
  if (block.empty()) return strings;
  std::size_t start = 0;
  for (;;) {
    std::size_t nul = block.find('\0', start);
    if (nul == std::string::npos) {
      strings.push_back(block.substr(start));
      return strings;
    }
    strings.push_back(block.substr(start, nul - start));
    start = nul + 1;
  }
}

Outcome read_block(Context& ctx, std::uint64_t address, std::uint64_t length, std::string& block) {
  if (length > MAX_EXEC_BLOCK) return error(ERR_2BIG);
  block.resize(length);
  if (!ctx.tracee().read(address, block.data(), length)) return error(ERR_FAULT);
  return 0;
}

// The host execve's arguments laid out for the guest: pointer arrays, then
// the strings, all relative to BASE, where the block will be written.
std::vector<char> host_exec_block(std::uint64_t base, const std::string& path,
                                  const std::vector<std::string>& argv,
                                  const std::vector<std::string>& envp) {
  std::size_t pointers = argv.size() + 1 + envp.size() + 1;
  std::vector<std::uint64_t> table;
  std::string strings;
  std::uint64_t text_base = base + pointers * 8;
  auto add = [&](const std::string& s) {
    std::uint64_t at = text_base + strings.size();
    strings += s;
    strings += '\0';
    return at;
  };
  std::uint64_t path_at = add(path);
  (void)path_at;
  for (const std::string& a : argv) table.push_back(add(a));
  table.push_back(0);
  for (const std::string& e : envp) table.push_back(add(e));
  table.push_back(0);
  std::vector<char> block(pointers * 8 + strings.size());
  std::memcpy(block.data(), table.data(), pointers * 8);
  std::memcpy(block.data() + pointers * 8, strings.data(), strings.size());
  return block;
}

}  // namespace

Outcome sys_getppid(Context& ctx) { return static_cast<std::int64_t>(ctx.process.ppid); }

Outcome sys_fork(Context& ctx) {
  trap::Registers regs{};
  if (!ctx.tracee().get_registers(regs)) return error(ERR_NOMEM);
  if (ctx.kernel.process_count() >= ctx.kernel.options().max_processes) return error(ERR_AGAIN);
  // The host child is made a child of the host kernel itself (CLONE_PARENT),
  // which reaps it as soon as it ends; the guest's own host process never
  // waits for anything, so as its child it would stay a zombie.
  std::optional<std::int64_t> host_child =
      ctx.tracee().inject(SYS_clone, {CLONE_PARENT | SIGCHLD, 0, 0, 0, 0});
  if (!host_child) return error(ERR_NOMEM);
  if (*host_child < 0) return kernel::host_error(static_cast<int>(-*host_child));
  pid_t child_pid = static_cast<pid_t>(*host_child);
  if (!trap::wait_forked_child(child_pid)) return error(ERR_NOMEM);
  // The child goes on from the same call as the parent, with 0 for an answer.
  regs.rax = 0;
  regs.orig_rax = static_cast<std::uint64_t>(-1);
  trap::Tracee child(child_pid);
  if (!child.set_registers(regs)) {
    child.kill();
    return error(ERR_NOMEM);
  }
  Process* p = ctx.kernel.adopt_fork(ctx.process, ctx.thread, child_pid);
  return static_cast<std::int64_t>(p->pid);
}

Outcome sys_execve(Context& ctx) {
  // The host hands an exec made by another thread than the first that thread's id
  // midway, which its tracing cannot follow: such a thread must fork first.
  if (ctx.tracee().pid() != ctx.process.host_pid) return error(ERR_NOSYS);
  std::string text;
  std::int64_t err = 0;
  if (!read_path(ctx, ctx.arg(0), ctx.arg(1), text, err)) return err;
  std::optional<PathTarget> target = kernel::classify_path(text, ctx.process.cwd);
  if (!target || (target->kind != PathTarget::RootTree && target->kind != PathTarget::InitfsTree))
    return error(ERR_NOENT);
  bool has_env = (ctx.arg(3) & EXEC_HAS_ENVIRONMENT) != 0;
  std::string arg_block, env_block;
  if (Outcome o = read_block(ctx, ctx.arg(2), ctx.arg(3) & ~EXEC_HAS_ENVIRONMENT, arg_block); *o < 0)
    return o;
  if (has_env) {
    if (Outcome o = read_block(ctx, ctx.arg(4), ctx.arg(5), env_block); *o < 0) return o;
  }
  Namespace::Tree tree =
      target->kind == PathTarget::InitfsTree ? Namespace::Tree::Initfs : Namespace::Tree::Root;
  int fd = -1;
  {
    // Checked as the guest user (AT_EACCESS: the file-system identity, not
    // the real user the host kernel runs as).
    kernel::AsUser as(ctx.process.uid);
    // Not blocking: a FIFO's open would wait for a writer, holding up every guest.
    fd = ctx.kernel.names().open_file(tree, target->rest, O_RDONLY | O_NONBLOCK, 0);
    if (fd < 0) return error(static_cast<std::uint64_t>(-fd));
    struct stat st;
    bool runnable = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && faccessat(fd, "", X_OK, AT_EMPTY_PATH | AT_EACCESS) == 0;
    if (!runnable) {
      ::close(fd);
      return error(ERR_ACCES);
    }
  }
  // Everything that can refuse the call is checked before the old image goes.
  std::string host_path = "/proc/" + std::to_string(getpid()) + "/fd/" + std::to_string(fd);
  if (!kernel::check_executable("/proc/self/fd/" + std::to_string(fd)).empty()) {
    ::close(fd);
    return error(ERR_NOEXEC);
  }
  std::vector<std::string> argv = split_block(arg_block);
  std::vector<std::string> envp = split_block(env_block);
  // Lay the host call's arguments out in fresh guest memory, then exec.
  std::vector<char> probe = host_exec_block(0, host_path, argv, envp);
  std::uint64_t size = (probe.size() + PAGE - 1) & ~(PAGE - 1);
  std::optional<std::int64_t> scratch = ctx.tracee().inject(
      SYS_mmap, {0, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                 static_cast<std::uint64_t>(-1), 0});
  if (!scratch || *scratch < 0) {
    ::close(fd);
    return error(ERR_NOMEM);
  }
  std::uint64_t base = static_cast<std::uint64_t>(*scratch);
  std::vector<char> block = host_exec_block(base, host_path, argv, envp);
  std::size_t pointers = argv.size() + 1 + envp.size() + 1;
  if (!ctx.tracee().write(base, block.data(), block.size())) {
    ::close(fd);
    return error(ERR_FAULT);
  }
  std::uint64_t path_at = base + pointers * 8;
  std::optional<std::int64_t> result = ctx.tracee().inject_exec(
      SYS_execve, {path_at, base, base + (argv.size() + 1) * 8});
  ::close(fd);
  if (!result) {
    // Past the point where the old image was given up: a fault before the
    // new one's entry is this process's death.
    ctx.kernel.terminate(ctx.process, -static_cast<std::int64_t>(SIGNAL_SEGV));
    return 0;
  }
  if (*result < 0) {
    ctx.tracee().inject(SYS_munmap, {base, size});
    return kernel::host_error(static_cast<int>(-*result));
  }
  // A new image: caught signals go back to their defaults, the break and
  // the decoded instructions belong to the old one. The other threads are gone, and
  // the caller goes on as the host group's leader.
  Process& p = ctx.process;
  ctx.kernel.keep_only_thread(p, ctx.thread);
  for (kernel::SignalAction& action : p.signals)
    if (action.handler != SIGNAL_IGNORE) action = {};
  p.break_start = p.break_now = 0;
  p.port_decodes.clear();
  p.name = argv.empty() ? text : argv[0];
  if (!kernel::set_entry_registers(ctx.tracee(), has_env)) {
    ctx.kernel.terminate(p, -static_cast<std::int64_t>(SIGNAL_SEGV));
    return 0;
  }
  return 0;
}

Outcome sys_waitpid(Context& ctx) {
  std::uint64_t pid = ctx.arg(0);
  std::vector<Process*> children = ctx.kernel.children(ctx.process.pid, pid);
  if (children.empty()) return error(ERR_CHILD);
  for (Process* child : children) {
    if (child->state != Process::State::Zombie) continue;
    WaitStatus status = child->status;
    if (ctx.arg(1) && !ctx.tracee().write(ctx.arg(1), &status, sizeof status))
      return error(ERR_FAULT);
    ctx.kernel.reap(child->pid);
    return static_cast<std::int64_t>(child->pid);
  }
  if (ctx.arg(2) & WAIT_NO_HANG) return 0;
  return kernel::blocked();
}

Outcome sys_kill(Context& ctx) {
  std::uint64_t pid = ctx.arg(0);
  std::uint64_t sig = ctx.arg(1);
  if (sig > SIGNAL_COUNT) return error(ERR_INVAL);
  Process* target = ctx.kernel.process(pid);
  if (!target || static_cast<std::int64_t>(pid) <= 0) return error(ERR_SRCH);
  if (ctx.process.uid != 0 && ctx.process.uid != target->uid) return error(ERR_PERM);
  if (sig == 0) return 0;
  ctx.kernel.post_signal(*target, sig);
  return 0;
}

}  // namespace syscalls
