// A velmora process: its traced host process, descriptors and dispositions.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "crash_report.hpp"
#include "file.hpp"
#include "trap/platform.hpp"
#include "trap/port_io.hpp"

namespace kernel {

struct SchemeCall;

// Per-call progress of a blocked system call, kept across retries.
struct WaitState {
  bool started = false;
  std::uint64_t progress = 0;
  std::optional<std::uint64_t> deadline_ms;  // on the kernel's monotonic clock
  std::vector<int> host_fds;                 // host descriptors to watch, if any
  std::shared_ptr<SchemeCall> scheme_call;
  std::optional<std::uint64_t> futex_address;  // waiting in futex_wait there
  bool futex_woken = false;
  FileRef file;                             // a file the call holds on to while it waits
  std::optional<std::uint64_t> lock_owner;  // waiting for this process's record lock
};

// The decoded system call a process is in.
struct Call {
  std::uint64_t number;
  std::uint64_t arg[6];
  bool foreign = false;  // not a velmora entry (a 32-bit one)
};

class FdTable {
 public:
  static constexpr int MAX_FDS = 1024;

  FileRef get(std::int64_t fd) const;
  // Installs FILE at the lowest free number; -1 when the table is full.
  int add(FileRef file);
  void set(int fd, FileRef file);
  FileRef take(std::int64_t fd);
  void clear() { slots_.clear(); }

 private:
  std::vector<FileRef> slots_;
};

struct SignalAction {
  std::uint64_t handler = velmora::abi::SIGNAL_DEFAULT;
  std::uint64_t restorer = 0;
  std::uint64_t mask = 0;
};

// One velmora thread: a traced Linux thread of its process's address space.
struct Thread {
  enum class State { Running, Blocked, Exited };

  std::uint64_t tid = 0;
  trap::GuestRef tracee;
  // Joined by another thread: dropped once the kernel's loop is done with it.
  bool joined = false;
  State state = State::Running;
  // Stopped by the kernel (in a call or at a signal stop) rather than running guest code.
  bool in_kernel = false;
  // The call this thread is blocked in, and its progress.
  std::optional<Call> pending;
  WaitState wait;
  std::uint64_t blocked_signals = 0;  // bit n for signal n
  std::uint64_t pending_signals = 0;  // sent to this thread alone
  // While in sigsuspend: the mask to go back to once a handler has run.
  std::optional<std::uint64_t> suspended_mask;
  // A host signal has been sent to stop it for a delivery and not yet seen.
  bool kicked = false;
  // Stops in a row (port accesses, calls that cannot be quick) since its last
  // call that could. A thread that stops again and again likely goes on so: it
  // runs with every call stopping, which lets the kernel wait for stops alone.
  std::uint32_t stop_run = 0;
  bool stop_bound() const { return stop_run >= 2; }
};

// A port instruction decoded at some address of a process.
struct PortDecode {
  trap::PortInstruction insn;
  // The mapping generation in which its bytes were last found where they were, and
  // whether they lay then in memory the guest cannot write: such bytes stay the same
  // until the mappings change, and need no reading meanwhile.
  std::uint64_t generation = 0;
  bool fixed = false;
};

// A mapping generation no process has had; never 0.
std::uint64_t fresh_mapping_generation();

struct Process {
  enum class State { Running, Zombie };

  std::uint64_t pid = 0;
  std::uint64_t ppid = 0;
  bool orphan = false;  // its parent ended; nobody will wait for it
  std::uint32_t uid = 0;
  std::string name;     // the program path, for traces and messages
  pid_t host_pid = -1;  // the host thread group
  // The thread whose call the kernel serves now; all threads share the memory it reads
  // and writes.
  trap::GuestRef tracee;
  State state = State::Running;
  std::vector<std::unique_ptr<Thread>> threads;
  FdTable fds;
  std::array<SignalAction, velmora::abi::SIGNAL_COUNT + 1> signals{};
  std::uint64_t pending_signals = 0;  // sent to the process: bit n for signal n
  std::string cwd = "/";
  std::uint32_t umask = 022;  // permission bits new files and directories never get

  // The data (break) limit: soft and hard, LIMIT_NONE for none. Set up from
  // the kernel's own break limit when the process is made.
  velmora::abi::ResourceLimit data_limit{velmora::abi::LIMIT_NONE, velmora::abi::LIMIT_NONE};

  // Port I/O: granted by iopl; decoded instructions by address.
  bool io_rights = false;
  std::unordered_map<std::uint64_t, PortDecode> port_decodes;
  // Changes whenever the kernel changes the process's mappings or writes into its
  // code; never the same in two processes, so a forked child checks anew.
  std::uint64_t mapping_generation = fresh_mapping_generation();
  void mappings_changed() { mapping_generation = fresh_mapping_generation(); }

  std::uint64_t break_start = 0;  // the break at process start
  std::uint64_t break_now = 0;

  // Kernel status once ended: the exit code (>= 0) or the negated signal.
  std::int64_t status = 0;
  bool registered_scheme = false;
  // The hardware fault that ended it, if one did.
  std::optional<Fault> fault;

  // The memory of the process, which all its threads share.
  trap::GuestMemory& memory() const { return *tracee; }
  Thread* thread(std::uint64_t tid);
  std::size_t live_threads() const;
};

}  // namespace kernel
