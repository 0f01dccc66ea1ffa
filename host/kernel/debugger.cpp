#include "debugger.hpp"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "kernel.hpp"

namespace kernel {

namespace {

// Host signals that mean the thread itself faulted: the debugger hears of them
// before the guest's handler or the end they lead to.
bool fault_signal(int sig) {
  return sig == SIGSEGV || sig == SIGBUS || sig == SIGILL || sig == SIGFPE;
}

// Packets that may wait for a running thread's stop.
constexpr std::size_t MAX_WAITING_EVENTS = 256;

constexpr std::int64_t KILLED = -static_cast<std::int64_t>(velmora::abi::SIGNAL_KILL);

}  // namespace

Debugger::Debugger(Kernel& kernel, std::uint64_t pid, int listen_fd)
    : kernel_(kernel), pid_(pid), tid_(pid), listen_fd_(listen_fd) {
  if (Process* p = process(); p && !p->threads.empty()) tid_ = p->threads.front()->tid;
}

Debugger::~Debugger() {
  close_connection();
  if (listen_fd_ >= 0) close(listen_fd_);
}

bool Debugger::mine(const Process& p, const Thread& t) const {
  return p.pid == pid_ && t.tid == tid_;
}

Process* Debugger::process() const {
  return kernel_.process(pid_);
}

Thread* Debugger::thread() const {
  Process* p = process();
  return p ? p->thread(tid_) : nullptr;
}

void Debugger::add_poll_fds(std::vector<pollfd>& fds) const {
  if (listen_fd_ >= 0) fds.push_back({listen_fd_, POLLIN, 0});
  if (connection_fd_ >= 0)
    fds.push_back(
        {connection_fd_, static_cast<short>(outbox_.empty() ? POLLIN : POLLIN | POLLOUT), 0});
}

void Debugger::service() {
  if (mode_ == Mode::Ended) return;
  Process* p = process();
  if (!p || p->state == Process::State::Zombie) {
    report_end();
    return;
  }
  accept_connection();
  read_connection();
  // Asked to stop while running, it has gone into a call that waits instead.
  if (Thread* t = thread(); interrupt_requested_ && t && t->state == Thread::State::Blocked)
    hold(debug::stop_reply(SIGINT));
  handle_events();
  flush();
}

void Debugger::accept_connection() {
  for (;;) {
    int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return;
    // One debugger at a time: a second one is turned away at once.
    if (connection_fd_ >= 0) {
      close(fd);
      continue;
    }
    int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    connection_fd_ = fd;
    reader_ = debug::PacketReader();
    events_.clear();
    outbox_.clear();
    last_packet_.clear();
    // A debugger that comes after another one has left finds the thread
    // running: it is stopped first, and the debugger's packets wait until then.
    if (mode_ == Mode::Detached) {
      mode_ = Mode::Running;
      interrupt();
    }
  }
}

void Debugger::read_connection() {
  if (connection_fd_ < 0) return;
  char buffer[4096];
  while (connection_fd_ >= 0) {
    ssize_t n = read(connection_fd_, buffer, sizeof buffer);
    if (n > 0) {
      std::size_t before = events_.size();
      reader_.feed(std::string_view(buffer, static_cast<std::size_t>(n)), events_);
      // Acknowledged on arrival: a packet for a running thread waits for its stop.
      for (std::size_t i = before; i < events_.size(); ++i) {
        if (events_[i].kind == debug::PeerEvent::Kind::Packet) send_raw("+");
        if (events_[i].kind == debug::PeerEvent::Kind::BadPacket) send_raw("-");
      }
      // A debugger waits for the stop before it sends more than a few: a peer that
      // keeps sending is no debugger.
      if (events_.size() > MAX_WAITING_EVENTS) drop_debugger();
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
    drop_debugger();  // closed, or broken
    return;
  }
}

void Debugger::handle_events() {
  std::size_t i = 0;
  for (; i < events_.size() && connection_fd_ >= 0; ++i) {
    const debug::PeerEvent& event = events_[i];
    if (event.kind == debug::PeerEvent::Kind::Interrupt) {
      interrupt();
    } else if (event.kind == debug::PeerEvent::Kind::Nack) {
      send_raw(last_packet_);
    } else if (event.kind == debug::PeerEvent::Kind::Packet) {
      // Packets are about a stopped thread; while it runs they wait.
      if (mode_ != Mode::Held) break;
      std::string payload = event.payload;
      handle_packet(payload);
    }
  }
  if (connection_fd_ >= 0) events_.erase(events_.begin(), events_.begin() + i);
}

void Debugger::handle_packet(const std::string& payload) {
  debug::DebugCommand command = session_.handle(payload);
  switch (command.action) {
    case debug::DebugAction::None:
      send_packet(command.reply);
      return;
    case debug::DebugAction::Continue:
    case debug::DebugAction::Step:
      release(command.action, command.resume_signal);
      return;
    case debug::DebugAction::Kill:
      // No reply: the debugger goes once it has sent it.
      close_connection();
      if (Process* p = process()) kernel_.terminate(*p, KILLED);
      report_end();
      return;
    case debug::DebugAction::Detach:
      send_packet(command.reply);
      flush();
      close_connection();
      release(debug::DebugAction::Continue, 0);
      if (mode_ != Mode::Ended) mode_ = Mode::Detached;
      return;
  }
}

void Debugger::interrupt() {
  Process* p = process();
  Thread* t = thread();
  if (!p || !t || mode_ == Mode::Held || mode_ == Mode::Ended) return;
  if (t->in_kernel || t->state != Thread::State::Running) {
    // In a call (or at a stop): it is not running guest code, so it is stopped now.
    hold(debug::stop_reply(SIGINT));
    return;
  }
  // Running: the kernel's own interrupt stops it, and its resume is held.
  interrupt_requested_ = true;
  if (!t->kicked) t->kicked = t->tracee->interrupt(p->host_pid, INTERRUPT_SIGNAL);
}

void Debugger::close_connection() {
  if (connection_fd_ >= 0) close(connection_fd_);
  connection_fd_ = -1;
  events_.clear();
  outbox_.clear();
}

void Debugger::drop_debugger() {
  close_connection();
  session_.remove_all_breakpoints();
  interrupt_requested_ = false;
  if (mode_ == Mode::Held) release(debug::DebugAction::Continue, 0);
  if (mode_ != Mode::Ended) mode_ = Mode::Detached;
}

void Debugger::report_end() {
  Process* p = process();
  if (connection_fd_ >= 0) {
    std::int64_t status = p ? p->status : KILLED;
    send_packet(status >= 0 ? debug::exit_reply(static_cast<int>(status))
                            : debug::killed_reply(static_cast<int>(-status)));
    flush();
  }
  mode_ = Mode::Ended;
  close_connection();
  if (listen_fd_ >= 0) close(listen_fd_);
  listen_fd_ = -1;
}

bool Debugger::takes_signal_stop(Process& p, Thread& t, int sig) {
  if (p.pid == pid_ && t.tid != tid_ && sig == SIGTRAP) return step_over_breakpoint(p, t);
  if (!mine(p, t) || (mode_ != Mode::Running && mode_ != Mode::Stepping)) return false;
  if (sig == SIGTRAP) {
    // An int3 of a breakpoint leaves the thread just past it: the debugger wants
    // it at the breakpoint. A step that ran into one has run the int3 too.
    trap::Registers regs{};
    if (t.tracee->get_registers(regs) && session_.has_breakpoint(regs.rip - 1) &&
        (mode_ == Mode::Running || step_from_ == regs.rip - 1)) {
      regs.rip -= 1;
      t.tracee->set_registers(regs);
    }
    hold(debug::stop_reply(SIGTRAP));
    return true;
  }
  if (fault_signal(sig)) {
    hold(debug::stop_reply(sig));
    return true;
  }
  return false;
}

bool Debugger::step_over_breakpoint(Process& p, Thread& t) {
  if (stepping_over_.count(t.tid)) {
    // The step is done: the thread runs on as it would have.
    end_step_over(t);
    kernel_.release_from_debugger(p, t, 0);
    return true;
  }
  trap::Registers regs{};
  if (!t.tracee->get_registers(regs)) return false;
  std::uint64_t address = regs.rip - 1;
  std::optional<char> original = session_.replaced_byte(address);
  if (!original) return false;  // the program's own int3
  regs.rip = address;
  if (!t.tracee->set_registers(regs) || !target_.write_memory(address, std::string(1, *original)))
    return false;
  stepping_over_[t.tid] = address;
  t.in_kernel = false;
  if (!t.tracee->step()) kernel_.terminate(p, KILLED);
  return true;
}

void Debugger::end_step_over(Thread& t) {
  auto it = stepping_over_.find(t.tid);
  if (it == stepping_over_.end()) return;
  // Unless the debugger took the breakpoint away meanwhile.
  if (session_.has_breakpoint(it->second)) target_.write_memory(it->second, "\xcc");
  stepping_over_.erase(it);
}

bool Debugger::takes_resume(Process& p, Thread& t) {
  if (p.pid == pid_ && t.tid != tid_) {
    // A step over a breakpoint that was a system call ends with the call.
    end_step_over(t);
    return false;
  }
  if (!mine(p, t)) return false;
  if (releasing_) {
    releasing_ = false;
    t.in_kernel = false;
    bool resumed = mode_ == Mode::Stepping ? t.tracee->step() : t.tracee->resume();
    if (!resumed) kernel_.terminate(p, KILLED);
    return true;
  }
  if (stop_at_entry_ && (mode_ == Mode::Running || mode_ == Mode::Stepping)) {
    // As a traced Linux process stops after its exec.
    stop_at_entry_ = false;
    hold(debug::stop_reply(SIGTRAP));
    return true;
  }
  switch (mode_) {
    case Mode::Held:
      return true;
    case Mode::Stepping:
      // The kernel has carried out the step's instruction itself (a system call,
      // a port access), or made the thread take a signal first.
      hold(debug::stop_reply(SIGTRAP));
      return true;
    case Mode::Running:
      if (!interrupt_requested_) return false;
      hold(debug::stop_reply(SIGINT));
      return true;
    default:
      return false;
  }
}

void Debugger::new_image(Process& p, Thread& t) {
  if (p.pid != pid_) return;
  session_.forget_breakpoints();
  stepping_over_.clear();
  tid_ = t.tid;
  stop_at_entry_ = connection_fd_ >= 0;
}

void Debugger::hold(std::string reply) {
  mode_ = Mode::Held;
  interrupt_requested_ = false;
  session_.set_last_stop(reply);
  // Only a debugger waiting for a stop is told; one that has just connected
  // asks with "?". Packets that came while the thread ran are answered from
  // the loop's next service.
  if (stop_owed_) send_packet(reply);
  stop_owed_ = false;
}

void Debugger::release(debug::DebugAction action, int sig) {
  Process* p = process();
  Thread* t = thread();
  if (!p || !t) return;
  mode_ = action == debug::DebugAction::Step ? Mode::Stepping : Mode::Running;
  stop_owed_ = connection_fd_ >= 0;
  if (t->state == Thread::State::Blocked) {
    // In a call: it goes on when the call ends (a step ends there).
    if (sig) kernel_.post_thread_signal(*p, *t, static_cast<std::uint64_t>(sig));
    return;
  }
  trap::Registers regs{};
  if (t->tracee->get_registers(regs)) step_from_ = regs.rip;
  releasing_ = true;
  kernel_.release_from_debugger(*p, *t, sig);
  releasing_ = false;
}

void Debugger::send_packet(const std::string& payload) {
  last_packet_ = debug::frame_packet(payload);
  send_raw(last_packet_);
}

void Debugger::send_raw(const std::string& bytes) {
  if (connection_fd_ < 0) return;
  outbox_ += bytes;
  flush();
}

void Debugger::flush() {
  while (connection_fd_ >= 0 && !outbox_.empty()) {
    ssize_t n = send(connection_fd_, outbox_.data(), outbox_.size(), MSG_NOSIGNAL);
    if (n > 0) {
      outbox_.erase(0, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
    drop_debugger();
    return;
  }
}

bool Debugger::Target::get_registers(user_regs_struct& regs) {
  Thread* t = owner_.thread();
  return t && t->tracee->get_registers(regs);
}

bool Debugger::Target::set_registers(const user_regs_struct& regs) {
  Thread* t = owner_.thread();
  return t && t->tracee->set_registers(regs);
}

std::string Debugger::Target::read_memory(std::uint64_t address, std::size_t count) {
  Thread* t = owner_.thread();
  if (!t) return "";
  std::string bytes(count, '\0');
  bytes.resize(t->tracee->read_some(address, bytes.data(), count));
  return bytes;
}

bool Debugger::Target::write_memory(std::uint64_t address, std::string_view bytes) {
  Thread* t = owner_.thread();
  if (!t) return false;
  // Port instructions decoded from code are checked against it again.
  owner_.process()->mappings_changed();
  // Code is mapped read-only to the guest; only the slower path writes there.
  return t->tracee->write(address, bytes.data(), bytes.size()) ||
         t->tracee->write_code(address, bytes.data(), bytes.size());
}

}  // namespace kernel
