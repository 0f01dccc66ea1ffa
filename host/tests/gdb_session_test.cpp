// The debugger's requests against a thread made of a register set and a few bytes.
#include "debug/gdb_session.hpp"

#include <gtest/gtest.h>
#include <signal.h>

#include <string>

#include "debug/gdb_packet.hpp"
#include "debug/gdb_registers.hpp"

namespace {

using debug::DebugAction;

// Packets write addresses in hex without a prefix, so this one appears in them as 401000.
constexpr std::uint64_t BASE = 0x401000;

// Stands in for a stopped thread. Its state is public, so a test can compare what the session
// answers with what really lies in memory. Reads may come back short, while writes are done whole
// or not at all.
class FakeThread : public debug::DebugTarget {
 public:
  user_regs_struct regs{};
  std::string memory = std::string("\x55\x48\x89\xe5\x90\xc3", 6);  // at BASE

  bool get_registers(user_regs_struct& out) override {
    out = regs;
    return true;
  }
  bool set_registers(const user_regs_struct& in) override {
    regs = in;
    return true;
  }
  std::string read_memory(std::uint64_t address, std::size_t count) override {
    // An address just past the last byte counts as outside and gives an empty result, which the
    // session turns into an error reply.
    if (address < BASE || address >= BASE + memory.size()) return "";
    // substr cuts the count at the end of the memory: 16 bytes asked for at 401004 give the last
    // two.
    return memory.substr(address - BASE, count);
  }
  bool write_memory(std::uint64_t address, std::string_view bytes) override {
    if (address < BASE || address + bytes.size() > BASE + memory.size()) return false;
    memory.replace(address - BASE, bytes.size(), bytes);
    return true;
  }
};

std::string reply(debug::GdbSession& session, const std::string& packet) {
  auto command = session.handle(packet);
  // Only for requests that leave the thread stopped. Those that resume, kill or detach must be
  // passed to handle directly.
  EXPECT_EQ(command.action, DebugAction::None) << packet;
  return command.reply;
}

TEST(GdbSession, BreakpointsAreInt3sTheDebuggerNeverSees) {
  FakeThread thread;
  debug::GdbSession session(thread);
  EXPECT_EQ(reply(session, "Z0,401002,1"), "OK");
  EXPECT_EQ(static_cast<unsigned char>(thread.memory[2]), 0xcc);
  EXPECT_TRUE(session.has_breakpoint(BASE + 2));
  // Reads show the program's bytes; past the end they stop, and nowhere is an error.
  EXPECT_EQ(reply(session, "m401000,6"), "554889e590c3");
  // The length is hex too, so 10 asks for 16 bytes.
  EXPECT_EQ(reply(session, "m401004,10"), "90c3");
  EXPECT_EQ(reply(session, "m1000,4"), "E01");
  // A write over the breakpoint changes what is restored, not the int3.
  EXPECT_EQ(reply(session, "M401001,2:aabb"), "OK");
  // 0xaa lands in memory, but at the breakpoint 0xcc stays and 0xbb is kept aside. A read then
  // shows aabb, as if no breakpoint were there.
  EXPECT_EQ(thread.memory.substr(1, 2), "\xaa\xcc");
  EXPECT_EQ(reply(session, "m401001,2"), "aabb");
  // Binary writes come unescaped from the framing.
  EXPECT_EQ(reply(session, "X401004,2:#}"), "OK");
  EXPECT_EQ(thread.memory.substr(4, 2), "#}");
  EXPECT_EQ(reply(session, "X401004,3:ab"), "E01");  // length disagrees
  EXPECT_EQ(reply(session, "z0,401002,1"), "OK");
  // Removal puts back the 0xbb written meanwhile, not the 0x89 that was there when the breakpoint
  // was set.
  EXPECT_EQ(thread.memory[2], '\xbb');
  EXPECT_FALSE(session.has_breakpoint(BASE + 2));
  EXPECT_EQ(reply(session, "Z0,1000,1"), "E01");  // no memory there
  EXPECT_EQ(reply(session, "Z1,401000,1"), "");   // hardware ones are not offered
}

TEST(GdbSession, DetachTakesEveryBreakpointOut) {
  FakeThread thread;
  std::string original = thread.memory;
  debug::GdbSession session(thread);
  EXPECT_EQ(reply(session, "Z0,401000,1"), "OK");
  // 401005 is the last byte of the memory, so a breakpoint there must not touch anything beyond
  // it.
  EXPECT_EQ(reply(session, "Z0,401005,1"), "OK");
  auto command = session.handle("D");
  EXPECT_EQ(command.action, DebugAction::Detach);
  EXPECT_EQ(command.reply, "OK");
  EXPECT_EQ(thread.memory, original);
}

TEST(GdbSession, RegistersReadAndWritten) {
  FakeThread thread;
  thread.regs.rip = BASE;
  thread.regs.rbx = 0x1234;
  debug::GdbSession session(thread);
  EXPECT_EQ(reply(session, "g"), debug::to_hex(debug::encode_registers(thread.regs)));
  // Register 1 is rbx. Values travel in memory order, so 0x1234 is sent as 34 12 and six zero
  // bytes.
  EXPECT_EQ(reply(session, "p1"), "3412000000000000");
  EXPECT_EQ(reply(session, "P10=0510400000000000"), "OK");  // rip is number 16
  // Bytes 05 10 40 read in little-endian order as 0x401005.
  EXPECT_EQ(thread.regs.rip, BASE + 5);
  // 0x11 is 17, the number of eflags, and the two bytes given are too few.
  EXPECT_EQ(reply(session, "P11=0201"), "E01");  // eflags has 4 bytes
  EXPECT_EQ(reply(session, "p18"), "E01");       // no register 24
  user_regs_struct changed = thread.regs;
  changed.rax = 99;
  EXPECT_EQ(reply(session, "G" + debug::to_hex(debug::encode_registers(changed))), "OK");
  EXPECT_EQ(thread.regs.rax, 99u);
  EXPECT_EQ(reply(session, "G00"), "E01");
}

TEST(GdbSession, ResumeRequests) {
  FakeThread thread;
  debug::GdbSession session(thread);
  struct Case {
    const char* packet;
    DebugAction action;
    int signal;
  };
  const Case cases[] = {
      {"c", DebugAction::Continue, 0},
      {"s", DebugAction::Step, 0},
      {"vCont;c", DebugAction::Continue, 0},
      {"vCont;s:1;c", DebugAction::Step, 0},
      {"vCont;C0b", DebugAction::Continue, SIGSEGV},  // the debugger's 11
      {"C0a", DebugAction::Continue, SIGBUS},         // the debugger's 10
      {"S1e", DebugAction::Step, SIGUSR1},            // the debugger's 30
      {"k", DebugAction::Kill, 0},
  };
  for (const Case& c : cases) {
    // One session serves all rows, so a signal must not outlast its request: "k" comes right after
    // "S1e" and still expects 0.
    auto command = session.handle(c.packet);
    EXPECT_EQ(command.action, c.action) << c.packet;
    EXPECT_EQ(command.resume_signal, c.signal) << c.packet;
  }
  // An address says where to go on from.
  EXPECT_EQ(session.handle("c401003").action, DebugAction::Continue);
  EXPECT_EQ(thread.regs.rip, BASE + 3);
  EXPECT_EQ(reply(session, "vCont?"), "vCont;c;C;s;S");
}

TEST(GdbSession, StopRepliesUseTheDebuggersSignalNumbers) {
  EXPECT_EQ(debug::stop_reply(SIGTRAP), "S05");
  EXPECT_EQ(debug::stop_reply(SIGBUS), "S0a");
  EXPECT_EQ(debug::stop_reply(SIGSEGV), "S0b");
  EXPECT_EQ(debug::exit_reply(42), "W2a");
  EXPECT_EQ(debug::killed_reply(SIGKILL), "X09");
  // The two numberings cross here: on x86-64 Linux SIGUSR2 is 12 and SIGSYS is 31, while for the
  // debugger 31 is SIGUSR2 and 12 is SIGSYS.
  EXPECT_EQ(debug::gdb_signal_number(SIGUSR2), 31);
  EXPECT_EQ(debug::host_signal_number(12), SIGSYS);
  // A number with no counterpart on the host becomes 0, which means no signal.
  EXPECT_EQ(debug::host_signal_number(200), 0);

  FakeThread thread;
  debug::GdbSession session(thread);
  EXPECT_EQ(reply(session, "?"), "S05");  // stopped before its first instruction
  // The session does not work out the stop reason itself. Its caller stores the reply, and "?"
  // repeats it.
  session.set_last_stop(debug::stop_reply(SIGSEGV));
  EXPECT_EQ(reply(session, "?"), "S0b");
  EXPECT_EQ(reply(session, "qAttached"), "0");
  EXPECT_EQ(reply(session, "qfThreadInfo"), "m1");
  // An empty reply is the protocol's way to say that a request is not supported.
  EXPECT_EQ(reply(session, "vMustReplyEmpty"), "");
}

}  // namespace
