// One debugger's conversation about one stopped guest thread: answers the
// packets that read and change it, keeps the software breakpoints, and tells
// its owner when the thread is to run, step, die or be let go. It never blocks
// and never touches the thread itself: the target does, from the kernel's loop.
#pragma once

#include <sys/user.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace debug {

// What the debugger reads and changes, while the thread is stopped.
class DebugTarget {
 public:
  virtual ~DebugTarget() = default;
  virtual bool get_registers(user_regs_struct& regs) = 0;
  virtual bool set_registers(const user_regs_struct& regs) = 0;
  // Up to COUNT bytes at ADDRESS: fewer where readable memory ends.
  virtual std::string read_memory(std::uint64_t address, std::size_t count) = 0;
  virtual bool write_memory(std::uint64_t address, std::string_view bytes) = 0;
};

// What a packet asks of the thread besides an answer.
enum class DebugAction {
  None,      // stays stopped: send the reply
  Continue,  // runs until it stops; the reply is the stop
  Step,      // runs one instruction; the reply is the stop
  Kill,      // ends; no reply
  Detach,    // runs on without the debugger; the reply is sent first
};

struct DebugCommand {
  DebugAction action = DebugAction::None;
  std::string reply;      // the payload to send, for None and Detach
  int resume_signal = 0;  // the guest signal to deliver as it resumes (C and S)
};

// The debugger's number for host signal SIG (they differ past 6), unknown as 143.
int gdb_signal_number(int sig);
// The host signal for the debugger's number; 0 when there is none.
int host_signal_number(int gdb_sig);

// Stop replies: stopped by host signal SIG, exited with CODE, ended by host signal SIG.
std::string stop_reply(int sig);
std::string exit_reply(int code);
std::string killed_reply(int sig);

class GdbSession {
 public:
  explicit GdbSession(DebugTarget& target) : target_(target) {}

  // Answers one packet's payload.
  DebugCommand handle(std::string_view packet);
  // Takes every breakpoint out of memory (before the thread runs on alone).
  void remove_all_breakpoints();
  // Forgets every breakpoint without touching memory: the program image they
  // were in has been replaced.
  void forget_breakpoints() { breakpoints_.clear(); }
  // True when a breakpoint's int3 is at ADDRESS.
  bool has_breakpoint(std::uint64_t address) const { return breakpoints_.count(address) != 0; }
  // The program's own byte that the int3 at ADDRESS replaced; none without a breakpoint.
  std::optional<char> replaced_byte(std::uint64_t address) const {
    auto it = breakpoints_.find(address);
    return it == breakpoints_.end() ? std::nullopt : std::optional<char>(it->second);
  }
  // The reply to "?": the last stop.
  void set_last_stop(std::string reply) { last_stop_ = std::move(reply); }

 private:
  DebugCommand read_registers();
  DebugCommand write_registers(std::string_view args);
  DebugCommand read_register(std::string_view args);
  DebugCommand write_register(std::string_view args);
  DebugCommand read_memory(std::string_view args);
  DebugCommand write_memory(std::string_view args, bool binary);
  DebugCommand breakpoint(std::string_view args, bool insert);
  DebugCommand resume(std::string_view args, DebugAction action, bool with_signal);
  DebugCommand resume_vcont(std::string_view args);
  DebugCommand query(std::string_view packet);
  // Writes BYTES at ADDRESS keeping the int3 of any breakpoint inside them.
  bool write_under_breakpoints(std::uint64_t address, std::string bytes);

  DebugTarget& target_;
  std::map<std::uint64_t, char> breakpoints_;  // address -> the byte the int3 replaced
  std::string last_stop_ = "S05";
};

}  // namespace debug
