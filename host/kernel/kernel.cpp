#include "kernel.hpp"

#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "debug/trace.hpp"
#include "debugger.hpp"
#include "exec.hpp"
#include "host_file.hpp"
#include "kernel_schemes.hpp"
#include "port_emulation.hpp"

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

void on_terminating_signal(int sig) {
  stop_requested = sig;
  alarm(1);
}

void on_alarm(int) {}

// "[pid:tid] ", the start of a trace line about that thread.
std::string thread_label(const Process& p, const Thread& t) {
  return "[" + std::to_string(p.pid) + ":" + std::to_string(t.tid) + "] ";
}

std::string call_name(const SyscallTable& calls, const Call& c) {
  return c.foreign ? "foreign-entry" : calls.name(c.number);
}

// A call the thread will never return from, strace's way: "exit(3) = ?".
void trace_unfinished(const SyscallTable& calls, const Process& p, const Thread& t) {
  if (!t.pending || !debug::trace().on(debug::call_class(t.pending->number))) return;
  const Call& c = *t.pending;
  debug::trace().line(thread_label(p, t) + call_name(calls, c) +
                      debug::describe_unfinished_call(c.number, c.arg, *t.tracee));
}

// A process's end: the calls it leaves unfinished, then "+++ exited with 3 +++".
void trace_end(const SyscallTable& calls, const Process& p, std::int64_t status) {
  if (!debug::trace().any()) return;
  for (const auto& t : p.threads) trace_unfinished(calls, p, *t);
  debug::trace().line("[" + std::to_string(p.pid) + "] " + debug::describe_end(status));
}

bool valid_scheme_name(const std::string& name) {
  return !name.empty() && name.find_first_of("/:") == std::string::npos;
}

}  // namespace

Kernel::Kernel(KernelOptions options, SyscallTable syscalls, trap::Platform& platform)
    : options_(std::move(options)), syscalls_(syscalls), platform_(platform) {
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
  // Where the platform cannot wake on them, the loop polls the devices' descriptors.
  std::vector<int> device_fds = machine_->device_fds();
  devices_wake_ = !device_fds.empty() && platform_.wake_on_readable(device_fds);
  // Terminating signals interrupt either wait. One that lands between the
  // loop's check and its wait is caught up by an alarm a second later, so
  // the fast direct wait needs no extra calls around it.
  struct sigaction action {};
  action.sa_handler = on_terminating_signal;
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &action, nullptr);
  action.sa_handler = on_alarm;
  sigaction(SIGALRM, &action, nullptr);
  signal(SIGPIPE, SIG_IGN);
  return true;
}

std::uint64_t Kernel::now_ms() const {
  return now_us() / 1000;
}

int Kernel::stop_signal() const {
  return stop_requested;
}

std::uint64_t Kernel::now_us() const {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::uint64_t>(ts.tv_sec) * 1000000 +
         static_cast<std::uint64_t>(ts.tv_nsec) / 1000;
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
                       std::uint32_t uid, std::string& error, bool held) {
  std::string why = check_executable(path);
  if (!why.empty()) {
    error = why;
    return nullptr;
  }
  // DMA memory is mapped into guests from this descriptor (they cannot use
  // it otherwise: they make no host system calls of their own).
  // A debugger reads and changes any thread that waits in a call: a held
  // process has every call stop.
  std::vector<std::uint32_t> quick;
  if (!held) quick = syscalls_.memory_only();
  trap::GuestRef guest =
      platform_.spawn(path, argv, error, {{machine_->memory().fd(), GUEST_MEMORY_FD}}, quick);
  if (!guest) return nullptr;
  pid_t host_pid = guest->pid();
  auto p = std::make_unique<Process>();
  p->pid = next_pid_++;
  p->uid = uid;
  p->name = argv.empty() ? path : argv[0];
  p->host_pid = host_pid;
  p->tracee = guest;
  // The kernel's break limit is where every process's data limit starts.
  if (options_.brk_limit) p->data_limit = {options_.brk_limit, options_.brk_limit};
  if (!set_entry_registers(*p->tracee, false)) {
    platform_.discard(*p->tracee);
    error = "cannot set up the entry registers";
    return nullptr;
  }
  for (int fd = 0; fd < 3; ++fd) p->fds.set(fd, stdio_[fd]);
  auto main_thread = std::make_unique<Thread>();
  main_thread->tid = p->pid;
  main_thread->tracee = p->tracee;
  p->threads.push_back(std::move(main_thread));
  by_host_pid_[host_pid] = {p->pid, p->pid};
  Process* raw = p.get();
  processes_[p->pid] = std::move(p);
  // A held thread is in the kernel: nothing kicks it, and only the debugger resumes it.
  if (held)
    raw->threads.front()->in_kernel = true;
  else
    raw->tracee->resume();
  return raw;
}

void Kernel::terminate(Process& p, std::int64_t status) {
  if (p.state == Process::State::Zombie) return;
  trace_end(syscalls_, p, status);  // while the calls' arguments can still be read
  // One signal ends the whole host thread group (a process that has none, as
  // in tests, must not turn it into a signal to every host process).
  if (p.host_pid > 0) ::kill(p.host_pid, SIGKILL);
  p.state = Process::State::Zombie;
  p.status = status;
  report_death(p);
  for (auto& t : p.threads) {
    t->state = Thread::State::Exited;
    t->pending.reset();
    t->wait = {};
  }
  // Dropping the descriptors closes what only this process held: a daemon's
  // scheme shuts down, pipe ends lose their counts.
  p.fds.clear();
  locks_.release_all(p.pid);
  // Orphans belong to nobody; those already ended will never be waited for.
  for (auto& [pid, child] : processes_) {
    if (child->ppid != p.pid) continue;
    child->ppid = 0;
    child->orphan = true;
    if (child->state == Process::State::Zombie) reap(pid);
  }
  if (p.orphan) reap(p.pid);
}

Process* Kernel::adopt_fork(Process& parent, const Thread& caller, trap::GuestRef guest) {
  pid_t host_pid = guest->pid();
  auto child = std::make_unique<Process>();
  child->pid = next_pid_++;
  child->ppid = parent.pid;
  child->uid = parent.uid;
  child->name = parent.name;
  child->host_pid = host_pid;
  child->tracee = std::move(guest);
  // Only the calling thread goes on in the child, with its mask; nothing is pending.
  auto only = std::make_unique<Thread>();
  only->tid = child->pid;
  only->tracee = child->tracee;
  only->blocked_signals = caller.blocked_signals;
  child->threads.push_back(std::move(only));
  // The descriptor table is copied; the open files it refers to are shared.
  child->fds = parent.fds;
  child->signals = parent.signals;
  child->cwd = parent.cwd;
  child->umask = parent.umask;
  child->data_limit = parent.data_limit;
  child->io_rights = parent.io_rights;
  child->port_decodes = parent.port_decodes;
  child->break_start = parent.break_start;
  child->break_now = parent.break_now;
  by_host_pid_[host_pid] = {child->pid, child->pid};
  Process* raw = child.get();
  processes_[child->pid] = std::move(child);
  if (!raw->tracee->resume()) terminate(*raw, -static_cast<std::int64_t>(SIGNAL_KILL));
  return raw;
}

void Kernel::reap(std::uint64_t pid) {
  reaped_.push_back(pid);
}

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
  for (auto& t : p.threads) {
    if (woken >= count) break;
    if (t->state != Thread::State::Blocked) continue;
    if (t->wait.futex_address == address && !t->wait.futex_woken) {
      t->wait.futex_woken = true;
      ++woken;
    }
  }
  return woken;
}

Thread& Kernel::adopt_thread(Process& p, trap::GuestRef guest) {
  pid_t host_tid = guest->pid();
  auto t = std::make_unique<Thread>();
  t->tid = next_pid_++;
  t->tracee = std::move(guest);
  t->in_kernel = true;
  by_host_pid_[host_tid] = {p.pid, t->tid};
  p.threads.push_back(std::move(t));
  return *p.threads.back();
}

void Kernel::end_thread(Process& p, Thread& t) {
  trace_unfinished(syscalls_, p, t);
  t.state = Thread::State::Exited;
  t.pending.reset();
  t.wait = {};
  if (p.live_threads() == 0) {
    terminate(p, 0);
    return;
  }
  // Signals sent to it alone go with it.
  t.pending_signals = 0;
  // The leader of the host group stays stopped: its host exit would only be reported
  // once every other thread has gone. Any other host thread really ends.
  if (t.tracee->pid() != p.host_pid) {
    t.tracee->inject(SYS_exit, {0});
    forget_host_pid(t.tracee->pid());
  }
  dispatch_signals(p);
}

void Kernel::keep_only_thread(Process& p, Thread& t) {
  for (auto& other : p.threads)
    if (other.get() != &t && other->state != Thread::State::Exited)
      forget_host_pid(other->tracee->pid());
  forget_host_pid(t.tracee->pid());
  t.tracee = platform_.thread(p.host_pid);
  by_host_pid_[p.host_pid] = {p.pid, t.tid};
  p.tracee = t.tracee;
  std::erase_if(p.threads, [&](const auto& other) { return other.get() != &t; });
  if (debugger_) debugger_->new_image(p, t);
}

void Kernel::drop_joined_threads() {
  for (auto& [pid, p] : processes_)
    std::erase_if(p->threads, [](const auto& t) { return t->joined; });
}

void Kernel::resume_thread(Process& p, Thread& t) {
  if (debugger_ && debugger_->takes_resume(p, t)) return;
  t.in_kernel = false;
  bool resumed = t.stop_bound() ? t.tracee->resume_stopping_calls() : t.tracee->resume();
  if (!resumed) terminate(p, -static_cast<std::int64_t>(SIGNAL_KILL));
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
    if (stops_may_wait_ || platform_.stops_waiting()) reap_stops();
    run_due_events();
    machine_->service_devices();
    while (retry_blocked()) {
    }
    drop_joined_threads();
    for (std::uint64_t pid : reaped_) processes_.erase(pid);
    reaped_.clear();
    if (debugger_) debugger_->service();
    if (stop_requested) interrupted_ = true;
    if (done() || interrupted_) return;
    bool alive = std::any_of(processes_.begin(), processes_.end(), [](const auto& entry) {
      return entry.second->state != Process::State::Zombie;
    });
    if (!alive) return;
    wait_for_events();
  }
}

void Kernel::report_death(const Process& p) const {
  // What the end of a run kills is no news.
  if (p.status >= 0 || shutting_down_) return;
  std::string line = describe_death(p.name, p.pid, static_cast<std::uint64_t>(-p.status), p.fault);
  std::fprintf(stderr, "velmora: %s\n", line.c_str());
}

void Kernel::shut_down() {
  shutting_down_ = true;
  for (auto& [pid, p] : processes_) terminate(*p, -static_cast<std::int64_t>(SIGNAL_KILL));
  // In whatever order they end: a group leader's end is only reported after its other
  // threads have been reaped.
  while (!by_host_pid_.empty()) {
    trap::Event event;
    trap::Waited waited = platform_.next_event(true, event);
    if (waited == trap::Waited::Nothing) break;
    // A device's data no longer matters.
    if (waited != trap::Waited::Event) continue;
    if (event.stop.kind == trap::Stop::Exited || event.stop.kind == trap::Stop::Killed)
      by_host_pid_.erase(event.host_tid);
  }
  by_host_pid_.clear();
}

void Kernel::reap_stops() {
  trap::Event event;
  for (;;) {
    trap::Waited waited = platform_.next_event(false, event);
    if (waited == trap::Waited::Event)
      on_host_stop(event);
    else if (waited == trap::Waited::Readable)
      wires_readable();
    else
      break;
  }
  // Any stop from now on makes the signal descriptor readable again.
  stops_may_wait_ = false;
}

// Data arrived for a device: its wire is read on the loop's next turn.
void Kernel::wires_readable() {
  for (int fd : machine_->device_fds()) machine_->wire_readable(fd);
}

void Kernel::on_host_stop(const trap::Event& event) {
  auto it = by_host_pid_.find(event.host_tid);
  if (it == by_host_pid_.end()) return;
  HostThread where = it->second;
  Process* p = process(where.pid);
  if (!p) return;
  if (Thread* t = p->thread(where.tid)) {
    on_stop(*p, *t, event.stop);
  } else if (event.stop.kind == trap::Stop::Exited || event.stop.kind == trap::Stop::Killed) {
    forget_host_pid(event.host_tid);
  }
}

void Kernel::forget_host_pid(pid_t host_pid) {
  by_host_pid_.erase(host_pid);
}

void Kernel::on_stop(Process& p, Thread& t, const trap::Stop& stop) {
  bool zombie = p.state == Process::State::Zombie;
  switch (stop.kind) {
    case trap::Stop::Exited:
    case trap::Stop::Killed:
      forget_host_pid(t.tracee->pid());
      if (!zombie) {
        // Gone without an exit call: killed from outside the kernel.
        std::int64_t sig = stop.kind == trap::Stop::Killed ? stop.value : SIGNAL_KILL;
        terminate(p, -sig);
      }
      return;
    case trap::Stop::Syscall:
      if (!zombie && t.state != Thread::State::Exited) on_syscall(p, t);
      return;
    case trap::Stop::Signal:
      if (!zombie && t.state != Thread::State::Exited) on_signal_stop(p, t, stop.value);
      return;
    default:
      if (!zombie && t.state != Thread::State::Exited) t.tracee->resume();
      return;
  }
}

void Kernel::on_signal_stop(Process& p, Thread& t, int sig) {
  t.in_kernel = true;
  p.tracee = t.tracee;
  // Without the right to use ports, in and out fault like any bad access.
  if (sig == SIGSEGV && p.io_rights && emulate_port_io(p, t)) {
    ++t.stop_run;
    resume_thread(p, t);
    return;
  }
  if (debugger_ && debugger_->takes_signal_stop(p, t, sig)) return;
  take_host_signal(p, t, sig);
}

void Kernel::take_host_signal(Process& p, Thread& t, int sig) {
  if (sig == INTERRUPT_SIGNAL) {
    t.kicked = false;
    // A quick call the kick cut short before the kernel took it is made again
    // once the thread goes on, handler or not.
    if (!t.tracee->rewind_cut_call()) {
      terminate(p, -static_cast<std::int64_t>(SIGNAL_KILL));
      return;
    }
  } else if (std::int64_t guest_sig = crash_signal(sig)) {
    // A fault goes to the faulting thread's handler, if it has one it does not block;
    // otherwise it ends the process.
    std::uint64_t bit = std::uint64_t{1} << guest_sig;
    if (p.signals[guest_sig].handler <= SIGNAL_IGNORE || (t.blocked_signals & bit)) {
      p.fault = read_fault(*t.tracee, sig);
      terminate(p, -guest_sig);
      return;
    }
    t.pending_signals |= bit;
  }
  // Any other host signal is not the guest's business.
  if (deliver_signal(p, t)) resume_thread(p, t);
}

bool Kernel::emulate_port_io(Process& p, Thread& t) {
  trap::Registers regs{};
  if (!t.tracee->get_registers(regs)) return false;
  const trap::PortInstruction* insn = port_instruction_at(p, *t.tracee, regs.rip);
  if (!insn) return false;
  bool tracing = debug::trace().on(debug::TRACE_PORT);
  std::string line;
  if (!run_port_instruction(*insn, regs, machine_->ports(), *t.tracee, tracing ? &line : nullptr))
    return false;
  if (tracing) debug::trace().line(thread_label(p, t) + line);
  // An out changes rip alone; an in changes rax too, and two single-register writes
  // cost less than one write of every register (measured pinned: 1.3 us against
  // 1.6 us); rax goes in the way a call's result does. A string form changes rcx,
  // rdi or rsi and rip: all at once.
  if (insn->kind == trap::PortInstruction::Out) return t.tracee->set_ip(regs.rip);
  if (insn->kind == trap::PortInstruction::In)
    return t.tracee->set_result(static_cast<std::int64_t>(regs.rax)) && t.tracee->set_ip(regs.rip);
  return t.tracee->set_registers(regs);
}

void Kernel::on_syscall(Process& p, Thread& t) {
  t.in_kernel = true;
  t.kicked = false;
  trap::SyscallEntry entry{};
  if (!t.tracee->syscall_entry(entry)) {
    terminate(p, -static_cast<std::int64_t>(SIGNAL_KILL));
    return;
  }
  // A call that could have been quick ends a run of stops, even one that came
  // as a stop because the thread ran with every call stopping.
  t.stop_run = syscalls_.reaches_only_memory(entry.number) ? 0 : t.stop_run + 1;
  t.wait = {};
  if (!entry.native) {
    // A 32-bit entry is never a velmora call.
    t.pending = Call{entry.number, {}, true};
    finish(p, t, -static_cast<std::int64_t>(ERR_NOSYS));
    return;
  }
  t.pending = Call{
      entry.number,
      {entry.args[0], entry.args[1], entry.args[2], entry.args[3], entry.args[4], entry.args[5]}};
  if (attempt(p, t)) return;
  t.state = Thread::State::Blocked;
  // A signal that arrived before the call blocked ends the wait at once.
  if (signal_deliverable(p, t)) interrupt_call(p, t);
}

bool Kernel::attempt(Process& p, Thread& t) {
  p.tracee = t.tracee;
  SyscallContext ctx{{*this, p, t.wait}, t, *t.pending};
  Outcome outcome = syscalls_.dispatch(ctx);
  if (p.state == Process::State::Zombie || t.state == Thread::State::Exited) return true;
  if (!outcome) return false;
  finish(p, t, *outcome);
  return true;
}

void Kernel::finish(Process& p, Thread& t, std::int64_t result) {
  if (t.pending && debug::trace().on(debug::call_class(t.pending->number))) {
    const Call& c = *t.pending;
    debug::trace().line(thread_label(p, t) + call_name(syscalls_, c) +
                        debug::describe_call(c.number, c.arg, result, *t.tracee));
  }
  t.pending.reset();
  t.wait = {};
  t.state = Thread::State::Running;
  if (!t.tracee->set_result(result)) {
    terminate(p, -static_cast<std::int64_t>(SIGNAL_KILL));
    return;
  }
  if (t.tracee->in_quick_call()) {
    // Its registers cannot be had until the answer is sent. A signal to take
    // is sent first (the wait for the answer goes on), so that the thread
    // stops for it on its way back, before it runs guest code.
    if (signal_deliverable(p, t) && !t.kicked)
      t.kicked = t.tracee->interrupt(p.host_pid, INTERRUPT_SIGNAL);
    resume_thread(p, t);
    return;
  }
  if (deliver_signal(p, t)) resume_thread(p, t);
}

bool Kernel::retry_blocked() {
  bool progress = false;
  for (auto& [pid, p] : processes_) {
    // By index: a call may end threads, but never adds one while it waits.
    for (std::size_t i = 0; i < p->threads.size(); ++i) {
      Thread& t = *p->threads[i];
      if (t.state != Thread::State::Blocked) continue;
      t.wait.host_fds.clear();
      if (attempt(*p, t)) progress = true;
    }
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
    for (auto& t : p->threads) {
      if (t->state != Thread::State::Blocked) continue;
      for (int fd : t->wait.host_fds) fds.push_back({fd, POLLIN, 0});
      if (t->wait.deadline_ms) consider(*t->wait.deadline_ms * 1000);
    }
  }
  if (!events_.empty()) consider(events_.begin()->first.first);
  // Quick calls arrive on the platform's descriptors, not as stops.
  std::size_t first_quick = fds.size();
  for (int fd : platform_.quick_call_fds()) fds.push_back({fd, POLLIN, 0});
  std::size_t end_quick = fds.size();
  bool others = fds.size() > 1;
  if (debugger_) debugger_->add_poll_fds(fds);
  others = others || fds.size() > 1;
  std::size_t first_device = fds.size();
  for (int fd : machine_->device_fds()) fds.push_back({fd, POLLIN, 0});
  std::size_t end_devices = fds.size();
  if (machine_->output_waiting()) consider(now + OUTPUT_RETRY_US);
  // Devices whose data the platform wakes on need no poll.
  bool devices = end_devices > first_device && !(devices_wake_ && platform_.wakes_on_readable());
  if (!others && !devices && timeout < 0) {
    // Only guests can make progress: wait for one of them directly. Another stop
    // that waits already comes out of the next wait at once, so none is looked for.
    trap::Event event;
    trap::Waited waited = platform_.next_event(true, event);
    if (waited == trap::Waited::Event)
      on_host_stop(event);
    else if (waited == trap::Waited::Readable)
      wires_readable();
    return;
  }
  timespec limit{timeout / 1000000, (timeout % 1000000) * 1000};
  int ready = ::ppoll(fds.data(), fds.size(), timeout < 0 ? nullptr : &limit, nullptr);
  if (ready <= 0) return;
  if (fds[0].revents & POLLIN) {
    drain_signals();
    // The signals read may stand for several stops: collect them all.
    stops_may_wait_ = true;
  }
  // Devices read their wires only when there is something to read.
  for (std::size_t i = first_device; i < end_devices; ++i)
    if (fds[i].revents) machine_->wire_readable(fds[i].fd);
  for (std::size_t i = first_quick; i < end_quick; ++i) {
    trap::Event event;
    if (fds[i].revents && platform_.take_quick_call(fds[i].fd, fds[i].revents, event))
      on_host_stop(event);
  }
}

void Kernel::debug(Process& p, int listen_fd) {
  debugger_ = std::make_unique<Debugger>(*this, p.pid, listen_fd);
}

void Kernel::release_from_debugger(Process& p, Thread& t, int sig) {
  // A signal that is no fault is the guest's own, sent along by the debugger.
  if (sig && !crash_signal(sig)) {
    post_thread_signal(p, t, static_cast<std::uint64_t>(sig));
    sig = 0;
  }
  if (p.state == Process::State::Zombie) return;
  take_host_signal(p, t, sig);
}

// Child stops are collected by the platform; the descriptor only needs emptying.
void Kernel::drain_signals() {
  signalfd_siginfo info[16];
  while (read(signal_fd_, info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
  }
}

}  // namespace kernel
