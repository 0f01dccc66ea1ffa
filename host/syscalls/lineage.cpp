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

}  // namespace

Outcome sys_getppid(Context& ctx) {
  return static_cast<std::int64_t>(ctx.process.ppid);
}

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
  trap::GuestRef child = ctx.kernel.platform().adopt(static_cast<pid_t>(*host_child));
  if (!child) return error(ERR_NOMEM);
  // The child goes on from the same call as the parent, with 0 for an answer.
  regs.rax = 0;
  regs.orig_rax = static_cast<std::uint64_t>(-1);
  if (!child->set_registers(regs)) {
    child->kill();
    return error(ERR_NOMEM);
  }
  Process* p = ctx.kernel.adopt_fork(ctx.process, ctx.thread, std::move(child));
  return static_cast<std::int64_t>(p->pid);
}

Outcome sys_execve(Context& ctx) {
  std::string path;
  std::int64_t err = 0;
  if (!read_path(ctx, ctx.arg(0), ctx.arg(1), path, err)) return err;
  bool has_env = (ctx.arg(3) & EXEC_HAS_ENVIRONMENT) != 0;
  std::string arg_block, env_block;
  if (Outcome o = read_block(ctx, ctx.arg(2), ctx.arg(3) & ~EXEC_HAS_ENVIRONMENT, arg_block);
      *o < 0)
    return o;
  if (has_env) {
    if (Outcome o = read_block(ctx, ctx.arg(4), ctx.arg(5), env_block); *o < 0) return o;
  }
  return kernel::exec_program(ctx, ctx.thread, path, split_block(arg_block), split_block(env_block),
                              has_env);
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
  ctx.kernel.post_signal(*target, sig, target == &ctx.process ? &ctx.thread : nullptr);
  return 0;
}

}  // namespace syscalls
