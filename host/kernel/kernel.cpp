#include "kernel.hpp"

#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "exec.hpp"
#include "host_file.hpp"
#include "kernel_schemes.hpp"
#include "syscalls/syscalls.hpp"

namespace kernel {

using namespace velmora::abi;

namespace {

// Linux signals that mean the guest itself faulted.
std::int64_t crash_signal(int sig) {
  switch (sig) {
    case SIGSEGV:
    case SIGBUS:
      return SIGNAL_SEGV;
    case SIGILL:
    case SIGFPE:
    case SIGTRAP:
    case SIGSYS:
      return sig;
    default:
      return 0;
  }
}

// How soon a device's waiting output is tried again.
constexpr std::uint64_t OUTPUT_RETRY_US = 1000;

volatile sig_atomic_t stop_requested = 0;

void on_terminating_signal(int) {
  stop_requested = 1;
  alarm(1);
}

void on_alarm(int) {}

bool valid_scheme_name(const std::string& name) {
  return !name.empty() && name.find_first_of("/:") == std::string::npos;
}

}  // namespace

Kernel::Kernel(KernelOptions options) : options_(std::move(options)) {
  for (int fd = 0; fd < 3; ++fd) stdio_[fd] = std::make_shared<HostStream>(fd);
}

Kernel::~Kernel() {
  shut_down();
  if (signal_fd_ >= 0) close(signal_fd_);
}

bool Kernel::start(std::string& error) {
  if (!names_.open(options_.root_dir, options_.initfs_dir, error)) return false;
  machine_ = std::make_unique<hw::Machine>(*this);
  if (!machine_->build(options_.machine, error)) return false;
  // Child stops arrive through a signal descriptor when the loop must watch
  // other things too, and through a plain blocking wait otherwise.
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGCHLD);
  if (sigprocmask(SIG_BLOCK, &set, nullptr) != 0) {
    error = "cannot block signals";
    return false;
  }
  signal_fd_ = signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
  if (signal_fd_ < 0) {
    error = "cannot open a signal descriptor";
    return false;
  }
  // Terminating signals interrupt either wait. One that lands between the
  // loop's check and its wait is caught up by an alarm a second later, so
  // the fast direct wait needs no extra calls around it.
  struct sigaction action{};
  action.sa_handler = on_terminating_signal;
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &action, nullptr);
  action.sa_handler = on_alarm;
  sigaction(SIGALRM, &action, nullptr);
  signal(SIGPIPE, SIG_IGN);
  return true;
}

std::uint64_t Kernel::now_ms() const { return now_us() / 1000; }

std::uint64_t Kernel::now_us() const {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::uint64_t>(ts.tv_sec) * 1000000 + static_cast<std::uint64_t>(ts.tv_nsec) / 1000;
}

std::uint64_t Kernel::schedule(std::uint64_t delay_us, std::function<void()> action) {
  std::uint64_t id = next_event_id_++;
  std::uint64_t due = now_us() + delay_us;
  events_[{due, id}] = std::move(action);
  event_due_[id] = due;
  return id;
}

void Kernel::cancel(std::uint64_t id) {
  auto it = event_due_.find(id);
  if (it == event_due_.end()) return;
  events_.erase({it->second, id});
  event_due_.erase(it);
}

bool Kernel::run_due_events() {
  bool ran = false;
  std::uint64_t now = now_us();
  while (!events_.empty() && events_.begin()->first.first <= now) {
    auto node = events_.extract(events_.begin());
    event_due_.erase(node.key().second);
    node.mapped()();
    ran = true;
  }
  return ran;
}

Process* Kernel::process(std::uint64_t pid) {
  auto it = processes_.find(pid);
  return it == processes_.end() ? nullptr : it->second.get();
}

Process* Kernel::spawn(const std::string& path, const std::vector<std::string>& argv,
                       std::uint32_t uid, std::string& error) {
  std::string why = check_executable(path);
  if (!why.empty()) {
    error = why;
    return nullptr;
  }
  // DMA memory is mapped into guests from this descriptor (they cannot use
  // it otherwise: they make no host system calls of their own).
  pid_t host_pid = trap::spawn_traced(path, argv, error,
                                      {{machine_->memory().fd(), GUEST_MEMORY_FD}});
  if (host_pid < 0) return nullptr;
  auto p = std::make_unique<Process>();
  p->pid = next_pid_++;
  p->uid = uid;
  p->name = argv.empty() ? path : argv[0];
  p->tracee = trap::Tracee(host_pid);
  if (!set_entry_registers(p->tracee, false)) {
    p->tracee.kill();
    waitpid(host_pid, nullptr, __WALL);
    error = "cannot set up the entry registers";
    return nullptr;
  }
  for (int fd = 0; fd < 3; ++fd) p->fds.set(fd, stdio_[fd]);
  by_host_pid_[host_pid] = p->pid;
  Process* raw = p.get();
  processes_[p->pid] = std::move(p);
  raw->tracee.resume();
  return raw;
}

void Kernel::terminate(Process& p, std::int64_t status) {
  if (p.state == Process::State::Zombie) return;
  p.tracee.kill();
  p.state = Process::State::Zombie;
  p.status = status;
  p.pending.reset();
  p.wait = {};
  // Dropping the descriptors closes what only this process held: a daemon's
  // scheme shuts down, pipe ends lose their counts.
  p.fds.clear();
  // Orphans belong to nobody; those already ended will never be waited for.
  for (auto& [pid, child] : processes_) {
    if (child->ppid != p.pid) continue;
    child->ppid = 0;
    child->orphan = true;
    if (child->state == Process::State::Zombie) reap(pid);
  }
  if (p.orphan) reap(p.pid);
}

Process* Kernel::adopt_fork(Process& parent, pid_t host_pid) {
  auto child = std::make_unique<Process>();
  child->pid = next_pid_++;
  child->ppid = parent.pid;
  child->uid = parent.uid;
  child->name = parent.name;
  child->tracee = trap::Tracee(host_pid);
  // The descriptor table is copied; the open files it refers to are shared.
  child->fds = parent.fds;
  child->signals = parent.signals;
  child->cwd = parent.cwd;
  child->io_rights = parent.io_rights;
  child->port_decodes = parent.port_decodes;
  child->break_start = parent.break_start;
  child->break_now = parent.break_now;
  by_host_pid_[host_pid] = child->pid;
  Process* raw = child.get();
  processes_[child->pid] = std::move(child);
  if (!raw->tracee.resume()) terminate(*raw, -static_cast<std::int64_t>(SIGNAL_KILL));
  return raw;
}

void Kernel::reap(std::uint64_t pid) { reaped_.push_back(pid); }

std::uint64_t Kernel::process_count() const {
  std::uint64_t count = 0;
  for (const auto& [pid, p] : processes_)
    if (std::find(reaped_.begin(), reaped_.end(), pid) == reaped_.end()) ++count;
  return count;
}

std::vector<Process*> Kernel::children(std::uint64_t parent, std::uint64_t pid) {
  std::vector<Process*> found;
  for (auto& [id, p] : processes_) {
    if (p->ppid != parent || (pid != 0 && id != pid)) continue;
    if (std::find(reaped_.begin(), reaped_.end(), id) != reaped_.end()) continue;
    found.push_back(p.get());
  }
  return found;
}

std::uint64_t Kernel::futex_wake(Process& p, std::uint64_t address, std::uint64_t count) {
  std::uint64_t woken = 0;
  for (auto& [pid, other] : processes_) {
    if (woken >= count) break;
    // One address space per process until threads share one.
    if (other.get() != &p || other->state != Process::State::Blocked) continue;
    if (other->wait.futex_address == address && !other->wait.futex_woken) {
      other->wait.futex_woken = true;
      ++woken;
    }
  }
  return woken;
}

void Kernel::raise_broken_pipe(Process& p) {
  if (p.signals[SIGNAL_PIPE].handler == SIGNAL_DEFAULT)
    terminate(p, -static_cast<std::int64_t>(SIGNAL_PIPE));
}

std::shared_ptr<Scheme> Kernel::find_scheme(const std::string& name) {
  auto it = schemes_.find(name);
  return it == schemes_.end() ? nullptr : it->second;
}

std::int64_t Kernel::register_scheme(Process& p, const std::string& name,
                                     std::shared_ptr<Scheme>& scheme) {
  if (!valid_scheme_name(name)) return -static_cast<std::int64_t>(ERR_INVAL);
  if (is_kernel_scheme(name)) return -static_cast<std::int64_t>(ERR_EXIST);
  auto existing = find_scheme(name);
  // A name stays taken while its daemon lives; a gone daemon's name is free.
  if (existing && existing->alive()) return -static_cast<std::int64_t>(ERR_EXIST);
  // User 0 may take any free name; another user only a name that no other
  // user has held, so nobody receives the requests meant for someone else.
  auto holder = scheme_holders_.find(name);
  if (p.uid != 0 && holder != scheme_holders_.end() && holder->second != p.uid)
    return -static_cast<std::int64_t>(ERR_ACCES);
  scheme_holders_[name] = p.uid;
  scheme = std::make_shared<Scheme>(name, p.pid);
  schemes_[name] = scheme;
  p.registered_scheme = true;
  return 0;
}

void Kernel::run_until(const std::function<bool()>& done) {
  for (;;) {
    reap_stops();
    run_due_events();
    machine_->service_devices();
    while (retry_blocked()) {
    }
    for (std::uint64_t pid : reaped_) processes_.erase(pid);
    reaped_.clear();
    if (stop_requested) interrupted_ = true;
    if (done() || interrupted_) return;
    bool alive = std::any_of(processes_.begin(), processes_.end(), [](const auto& entry) {
      return entry.second->state != Process::State::Zombie;
    });
    if (!alive) return;
    wait_for_events();
  }
}

void Kernel::shut_down() {
  for (auto& [pid, p] : processes_) terminate(*p, -static_cast<std::int64_t>(SIGNAL_KILL));
  for (auto& [host_pid, pid] : by_host_pid_) {
    (void)pid;
    while (waitpid(host_pid, nullptr, __WALL) < 0 && errno == EINTR) {
    }
  }
  by_host_pid_.clear();
}

void Kernel::reap_stops() {
  for (;;) {
    int status = 0;
    pid_t host_pid = waitpid(-1, &status, __WALL | WNOHANG);
    if (host_pid <= 0) return;
    on_host_stop(host_pid, status);
  }
}

void Kernel::on_host_stop(pid_t host_pid, int status) {
  auto it = by_host_pid_.find(host_pid);
  if (it == by_host_pid_.end()) return;
  if (Process* p = process(it->second)) on_stop(*p, status);
}

void Kernel::forget_host_pid(pid_t host_pid) { by_host_pid_.erase(host_pid); }

void Kernel::on_stop(Process& p, int status) {
  trap::Stop stop = trap::decode_stop(status);
  bool zombie = p.state == Process::State::Zombie;
  switch (stop.kind) {
    case trap::Stop::Exited:
    case trap::Stop::Killed:
      forget_host_pid(p.tracee.pid());
      if (!zombie) {
        // Gone without an exit call: killed from outside the kernel.
        std::int64_t sig = stop.kind == trap::Stop::Killed ? stop.value : SIGNAL_KILL;
        terminate(p, -sig);
      }
      return;
    case trap::Stop::Syscall:
      if (!zombie) on_syscall(p);
      return;
    case trap::Stop::Signal:
      if (zombie) return;
      // Without the right to use ports, in and out fault like any bad access.
      if (stop.value == SIGSEGV && p.io_rights && emulate_port_io(p)) {
        if (!p.tracee.resume()) terminate(p, -static_cast<std::int64_t>(SIGNAL_KILL));
        return;
      }
      if (std::int64_t sig = crash_signal(stop.value)) {
        terminate(p, -sig);
        return;
      }
      // Any other host signal is not the guest's business.
      p.tracee.resume();
      return;
    default:
      if (!zombie) p.tracee.resume();
      return;
  }
}

bool Kernel::emulate_port_io(Process& p) {
  trap::Registers regs{};
  if (!p.tracee.get_registers(regs)) return false;
  std::uint8_t code[15];
  std::size_t n = p.tracee.read_some(regs.rip, code, sizeof code);
  // A decode serves only while the guest's bytes there are still the same.
  auto cached = p.port_decodes.find(regs.rip);
  if (cached != p.port_decodes.end() &&
      (n < cached->second.length ||
       std::memcmp(code, cached->second.code, cached->second.length) != 0)) {
    p.port_decodes.erase(cached);
    cached = p.port_decodes.end();
  }
  if (cached == p.port_decodes.end()) {
    std::optional<trap::PortInstruction> insn = trap::decode_port_io(code, n);
    if (!insn) return false;
    cached = p.port_decodes.emplace(regs.rip, *insn).first;
  }
  const trap::PortInstruction& insn = cached->second;
  // String forms would move memory through the port: not granted.
  if (insn.kind == trap::PortInstruction::String) return false;
  std::uint16_t port = insn.port_in_dx ? static_cast<std::uint16_t>(regs.rdx) : insn.immediate;
  if (insn.kind == trap::PortInstruction::In) {
    std::uint64_t value = machine_->ports().in(port, insn.size);
    if (insn.size == 4) regs.rax = value & 0xFFFFFFFF;  // a 32-bit result clears the upper half
    else if (insn.size == 2) regs.rax = (regs.rax & ~0xFFFFull) | (value & 0xFFFF);
    else regs.rax = (regs.rax & ~0xFFull) | (value & 0xFF);
  } else {
    std::uint32_t mask = insn.size == 4 ? 0xFFFFFFFFu : (insn.size == 2 ? 0xFFFFu : 0xFFu);
    machine_->ports().out(port, insn.size, static_cast<std::uint32_t>(regs.rax) & mask);
  }
  regs.rip += insn.length;
  return p.tracee.set_registers(regs);
}

void Kernel::on_syscall(Process& p) {
  trap::SyscallEntry entry{};
  if (!p.tracee.syscall_entry(entry)) {
    terminate(p, -static_cast<std::int64_t>(SIGNAL_KILL));
    return;
  }
  p.wait = {};
  if (!entry.native) {
    // A 32-bit entry is never a velmora call.
    p.pending = Call{entry.number, {}, true};
    finish(p, -static_cast<std::int64_t>(ERR_NOSYS));
    return;
  }
  p.pending = Call{entry.number,
                   {entry.args[0], entry.args[1], entry.args[2], entry.args[3], entry.args[4],
                    entry.args[5]}};
  if (!attempt(p)) p.state = Process::State::Blocked;
}

bool Kernel::attempt(Process& p) {
  syscalls::Context ctx{{*this, p, p.wait}, *p.pending};
  Outcome outcome = syscalls::dispatch(ctx);
  if (p.state == Process::State::Zombie) return true;
  if (!outcome) return false;
  finish(p, *outcome);
  return true;
}

void Kernel::finish(Process& p, std::int64_t result) {
  if (options_.trace && p.pending) {
    const Call& c = *p.pending;
    std::fprintf(stderr, "velmora: [%llu] %s(%#llx, %#llx, %#llx) = %lld\n",
                 static_cast<unsigned long long>(p.pid),
                 c.foreign ? "foreign-entry" : syscalls::name(c.number),
                 static_cast<unsigned long long>(c.arg[0]),
                 static_cast<unsigned long long>(c.arg[1]),
                 static_cast<unsigned long long>(c.arg[2]), static_cast<long long>(result));
  }
  p.pending.reset();
  p.wait = {};
  p.state = Process::State::Running;
  if (!p.tracee.set_result(result) || !p.tracee.resume())
    terminate(p, -static_cast<std::int64_t>(SIGNAL_KILL));
}

bool Kernel::retry_blocked() {
  bool progress = false;
  for (auto& [pid, p] : processes_) {
    if (p->state != Process::State::Blocked) continue;
    p->wait.host_fds.clear();
    if (attempt(*p)) progress = true;
  }
  return progress;
}

void Kernel::wait_for_events() {
  std::vector<pollfd> fds{{signal_fd_, POLLIN, 0}};
  // The time-out in microseconds, -1 for none.
  std::int64_t timeout = -1;
  std::uint64_t now = now_us();
  auto consider = [&](std::uint64_t due_us) {
    std::uint64_t wait_us = due_us > now ? std::min<std::uint64_t>(due_us - now, INT64_MAX) : 0;
    std::int64_t left = static_cast<std::int64_t>(wait_us);
    timeout = timeout < 0 ? left : std::min(timeout, left);
  };
  for (auto& [pid, p] : processes_) {
    if (p->state != Process::State::Blocked) continue;
    for (int fd : p->wait.host_fds) fds.push_back({fd, POLLIN, 0});
    if (p->wait.deadline_ms) consider(*p->wait.deadline_ms * 1000);
  }
  if (!events_.empty()) consider(events_.begin()->first.first);
  for (int fd : machine_->device_fds()) fds.push_back({fd, POLLIN, 0});
  if (machine_->output_waiting()) consider(now + OUTPUT_RETRY_US);
  if (fds.size() == 1 && timeout < 0) {
    // Only tracees can make progress: wait for one of them directly.
    int status = 0;
    pid_t host_pid = waitpid(-1, &status, __WALL);
    if (host_pid > 0) on_host_stop(host_pid, status);
    return;
  }
  timespec limit{timeout / 1000000, (timeout % 1000000) * 1000};
  int ready = ::ppoll(fds.data(), fds.size(), timeout < 0 ? nullptr : &limit, nullptr);
  if (ready > 0 && (fds[0].revents & POLLIN)) drain_signals();
}

// Child stops are collected by waitpid; the descriptor only needs emptying.
void Kernel::drain_signals() {
  signalfd_siginfo info[16];
  while (read(signal_fd_, info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
  }
}

}  // namespace kernel
