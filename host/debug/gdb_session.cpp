/*
 * Carries out the debugger's decoded packets on the target and returns what to reply and what to
 * do next. handle picks a method by the first character; most answer at once with action None,
 * while resuming, killing and detaching are only reported to the caller through the action. The
 * methods share the breakpoint map, from address to the program's own byte, and memory reads and
 * writes consult it so that the debugger never meets the inserted int3s. Registers are changed by
 * reading the full set, editing it and writing it back.
 */
#include "gdb_session.hpp"

#include <signal.h>

#include <optional>
#include <utility>

#include "gdb_packet.hpp"
#include "gdb_registers.hpp"

namespace debug {

namespace {

// The one-byte x86 breakpoint instruction. Being one byte long, it displaces a single program
// byte, so one saved char per breakpoint is enough.
constexpr char INT3 = static_cast<char>(0xcc);
// The most memory one "m" answers; the debugger asks again for the rest.
constexpr std::size_t MAX_READ = 0x800;
constexpr int GDB_SIGNAL_UNKNOWN = 143;

// Host signal and the debugger's number for it.
constexpr std::pair<int, int> SIGNALS[] = {
    {SIGHUP, 1},     {SIGINT, 2},   {SIGQUIT, 3},   {SIGILL, 4},   {SIGTRAP, 5},  {SIGABRT, 6},
    {SIGFPE, 8},     {SIGKILL, 9},  {SIGBUS, 10},   {SIGSEGV, 11}, {SIGSYS, 12},  {SIGPIPE, 13},
    {SIGALRM, 14},   {SIGTERM, 15}, {SIGURG, 16},   {SIGSTOP, 17}, {SIGTSTP, 18}, {SIGCONT, 19},
    {SIGCHLD, 20},   {SIGTTIN, 21}, {SIGTTOU, 22},  {SIGIO, 23},   {SIGXCPU, 24}, {SIGXFSZ, 25},
    {SIGVTALRM, 26}, {SIGPROF, 27}, {SIGWINCH, 28}, {SIGUSR1, 30}, {SIGUSR2, 31},
};

const DebugCommand ERROR_REPLY{DebugAction::None, "E01", 0};
const DebugCommand OK_REPLY{DebugAction::None, "OK", 0};
// An empty reply is the protocol's way to say that a packet is not supported, and the debugger
// then falls back to another. Resuming commands also carry empty text, so the action must be
// looked at to tell them apart.
const DebugCommand UNSUPPORTED{DebugAction::None, "", 0};

DebugCommand answer(std::string reply) {
  return {DebugAction::None, std::move(reply), 0};
}

std::string two_hex_digits(int value) {
  return to_hex(std::string(1, static_cast<char>(value & 0xff)));
}

// "ADDR,LENGTH" (what follows is the caller's).
bool parse_range(std::string_view text, std::uint64_t& address, std::uint64_t& length) {
  std::size_t comma = text.find(',');
  if (comma == std::string_view::npos) return false;
  auto a = parse_hex_number(text.substr(0, comma));
  auto l = parse_hex_number(text.substr(comma + 1));
  if (!a || !l) return false;
  address = *a;
  length = *l;
  return true;
}

}  // namespace

// The debugger has its own signal numbers, which differ from the host's in places: SIGBUS is 7 on
// x86 Linux but 10 here. A signal missing from the table is reported as GDB_SIGNAL_UNKNOWN.
int gdb_signal_number(int sig) {
  for (auto [host, gdb] : SIGNALS)
    if (host == sig) return gdb;
  return GDB_SIGNAL_UNKNOWN;
}

// The reverse lookup; 0 for a number not in the table, which stands for no signal in the commands
// below.
int host_signal_number(int gdb_sig) {
  for (auto [host, gdb] : SIGNALS)
    if (gdb == gdb_sig) return host;
  return 0;
}

// The number is put in hex, so SIGSEGV gives "S0b" and SIGUSR1, 30 for the debugger, gives "S1e".
std::string stop_reply(int sig) {
  return "S" + two_hex_digits(gdb_signal_number(sig));
}
std::string exit_reply(int code) {
  return "W" + two_hex_digits(code);
}
std::string killed_reply(int sig) {
  return "X" + two_hex_digits(gdb_signal_number(sig));
}

// Most cases get the text after the first character, but 'v' and 'q' packets are told apart by
// their full names and so are matched whole.
DebugCommand GdbSession::handle(std::string_view packet) {
  if (packet.empty()) return UNSUPPORTED;
  std::string_view args = packet.substr(1);
  switch (packet[0]) {
    case '?':
      return answer(last_stop_);
    case 'g':
      return read_registers();
    case 'G':
      return write_registers(args);
    case 'p':
      return read_register(args);
    case 'P':
      return write_register(args);
    case 'm':
      return read_memory(args);
    case 'M':
      return write_memory(args, false);
    case 'X':
      return write_memory(args, true);
    case 'Z':
      return breakpoint(args, true);
    case 'z':
      return breakpoint(args, false);
    case 'c':
      return resume(args, DebugAction::Continue, false);
    case 'C':
      return resume(args, DebugAction::Continue, true);
    case 's':
      return resume(args, DebugAction::Step, false);
    case 'S':
      return resume(args, DebugAction::Step, true);
    case 'v':
      if (packet == "vCont?") return answer("vCont;c;C;s;S");
      if (packet.starts_with("vCont;")) return resume_vcont(packet.substr(6));
      return UNSUPPORTED;
    case 'k':
      return {DebugAction::Kill, "", 0};
    case 'D':
      // The program runs on without a debugger after this, and an int3 left in its code would
      // raise a SIGTRAP that nobody handles for it.
      remove_all_breakpoints();
      return {DebugAction::Detach, "OK", 0};
    case 'H':  // one thread: whichever is chosen is it
    case 'T':
      return OK_REPLY;
    case 'q':
      return query(packet);
    default:
      return UNSUPPORTED;
  }
}

DebugCommand GdbSession::query(std::string_view packet) {
  // Matched by prefix because the debugger appends its own feature list. The size is in hex:
  // 0x4000 is 16384 bytes, a quarter of PacketReader::MAX_BODY.
  if (packet.starts_with("qSupported")) return answer("PacketSize=4000");
  if (packet == "qC") return answer("QC1");
  // The thread list comes in pieces: "m1" names thread 1, and the "l" that answers the next query
  // ends the list.
  if (packet == "qfThreadInfo") return answer("m1");
  if (packet == "qsThreadInfo") return answer("l");
  // The host kernel started the program: quitting the debugger ends it.
  if (packet.starts_with("qAttached")) return answer("0");
  return UNSUPPORTED;
}

DebugCommand GdbSession::read_registers() {
  user_regs_struct regs;
  if (!target_.get_registers(regs)) return ERROR_REPLY;
  return answer(to_hex(encode_registers(regs)));
}

DebugCommand GdbSession::write_registers(std::string_view args) {
  auto bytes = from_hex(args);
  user_regs_struct regs;
  // The current registers are read first because the packet covers only part of the structure;
  // fields such as orig_rax and fs_base must go back unchanged. Each step runs only if the one
  // before it succeeded, so bad input never reaches set_registers.
  if (!bytes || !target_.get_registers(regs) || !decode_registers(*bytes, regs) ||
      !target_.set_registers(regs))
    return ERROR_REPLY;
  return OK_REPLY;
}

DebugCommand GdbSession::read_register(std::string_view args) {
  auto number = parse_hex_number(args);
  user_regs_struct regs;
  if (!number || !target_.get_registers(regs)) return ERROR_REPLY;
  auto bytes = encode_register(regs, *number);
  if (!bytes) return ERROR_REPLY;
  return answer(to_hex(*bytes));
}

// "NUMBER=VALUE", the number in hex and the value in target byte order: "10=0010400000000000" sets
// register 16, rip, to 0x401000.
DebugCommand GdbSession::write_register(std::string_view args) {
  std::size_t eq = args.find('=');
  if (eq == std::string_view::npos) return ERROR_REPLY;
  auto number = parse_hex_number(args.substr(0, eq));
  auto bytes = from_hex(args.substr(eq + 1));
  user_regs_struct regs;
  if (!number || !bytes || !target_.get_registers(regs) ||
      !decode_register(*number, *bytes, regs) || !target_.set_registers(regs))
    return ERROR_REPLY;
  return OK_REPLY;
}

DebugCommand GdbSession::read_memory(std::string_view args) {
  std::uint64_t address = 0, length = 0;
  if (!parse_range(args, address, length)) return ERROR_REPLY;
  std::string bytes = target_.read_memory(address, length < MAX_READ ? length : MAX_READ);
  // A partial read is answered with the bytes that were read; only a non-empty request that yields
  // nothing is an error.
  if (bytes.empty() && length != 0) return ERROR_REPLY;
  // The debugger sees the program's own bytes, not the int3s put in for it.
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Breakpoints are looked up byte by byte, since one may sit anywhere in the range. With one at
    // 0x401002, a read from 0x401000 has its byte 2 replaced by the saved one.
    auto it = breakpoints_.find(address + i);
    if (it != breakpoints_.end()) bytes[i] = it->second;
  }
  return answer(to_hex(bytes));
}

DebugCommand GdbSession::write_memory(std::string_view args, bool binary) {
  // The first colon ends the header, because hex numbers contain none; later ones may belong to
  // binary data.
  std::size_t colon = args.find(':');
  std::uint64_t address = 0, length = 0;
  if (colon == std::string_view::npos || !parse_range(args.substr(0, colon), address, length))
    return ERROR_REPLY;
  std::string_view data = args.substr(colon + 1);
  // Binary data needs no decoding here: the packet reader has already undone its escapes, so its
  // size can be compared directly with LENGTH, as for hex.
  std::optional<std::string> bytes =
      binary ? std::optional<std::string>(std::string(data)) : from_hex(data);
  if (!bytes || bytes->size() != length) return ERROR_REPLY;
  if (length == 0) return OK_REPLY;  // the debugger's probe for "X"
  return write_under_breakpoints(address, std::move(*bytes)) ? OK_REPLY : ERROR_REPLY;
}

// Writes BYTES as the program should have them while keeping breakpoints armed. Where a byte falls
// on a breakpoint, the new value becomes the saved one and int3 goes to memory in its place;
// otherwise the write would disarm the breakpoint, and removing it later would bring back the old
// byte. BYTES is taken by value because it is altered.
bool GdbSession::write_under_breakpoints(std::uint64_t address, std::string bytes) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    auto it = breakpoints_.find(address + i);
    if (it == breakpoints_.end()) continue;
    it->second = bytes[i];
    bytes[i] = INT3;
  }
  return target_.write_memory(address, bytes);
}

DebugCommand GdbSession::breakpoint(std::string_view args, bool insert) {
  // Only software breakpoints: "0,ADDR,KIND".
  if (!args.starts_with("0,")) return UNSUPPORTED;
  std::string_view rest = args.substr(2);
  std::size_t comma = rest.find(',');
  // KIND is ignored, and when its comma is absent the whole rest is taken as the address.
  auto address = parse_hex_number(rest.substr(0, comma));
  if (!address) return ERROR_REPLY;
  auto it = breakpoints_.find(*address);
  if (insert) {
    // Repeating an insertion must not read memory again: the byte there is now int3, and saving it
    // would lose the program's own.
    if (it != breakpoints_.end()) return OK_REPLY;
    std::string original = target_.read_memory(*address, 1);
    // The map entry is made only after int3 is in place, so a failed insertion leaves no record.
    if (original.size() != 1 || !target_.write_memory(*address, std::string(1, INT3)))
      return ERROR_REPLY;
    breakpoints_[*address] = original[0];
    return OK_REPLY;
  }
  // Removing a breakpoint that is not set succeeds, so a repeated "z" does no harm.
  if (it == breakpoints_.end()) return OK_REPLY;
  bool restored = target_.write_memory(*address, std::string(1, it->second));
  breakpoints_.erase(it);
  return restored ? OK_REPLY : ERROR_REPLY;
}

void GdbSession::remove_all_breakpoints() {
  for (auto& [address, original] : breakpoints_)
    target_.write_memory(address, std::string(1, original));
  breakpoints_.clear();
}

// Parses "[SIGNAL;][ADDR]", with the signal present only for 'C' and 'S'. "C0b;401000" gives
// SIGSEGV and moves rip to 0x401000 before the action is returned; nothing runs inside this
// method.
DebugCommand GdbSession::resume(std::string_view args, DebugAction action, bool with_signal) {
  int sig = 0;
  if (with_signal) {
    std::size_t semicolon = args.find(';');
    auto number = parse_hex_number(args.substr(0, semicolon));
    if (!number) return ERROR_REPLY;
    sig = host_signal_number(static_cast<int>(*number));
    // Without a semicolon there is no address; clearing args keeps the signal digits from being
    // read as one below.
    args = semicolon == std::string_view::npos ? std::string_view() : args.substr(semicolon + 1);
  }
  // An address says where to resume.
  if (!args.empty()) {
    auto address = parse_hex_number(args);
    user_regs_struct regs;
    if (!address || !target_.get_registers(regs)) return ERROR_REPLY;
    // Only rip changes; the other registers go back as just read.
    regs.rip = *address;
    if (!target_.set_registers(regs)) return ERROR_REPLY;
  }
  return {action, "", sig};
}

DebugCommand GdbSession::resume_vcont(std::string_view args) {
  // One thread: the first action is its action, whichever thread it names.
  std::string_view first = args.substr(0, args.find(';'));
  first = first.substr(0, first.find(':'));
  if (first.empty()) return ERROR_REPLY;
  switch (first[0]) {
    case 'c':
      return {DebugAction::Continue, "", 0};
    case 's':
      return {DebugAction::Step, "", 0};
    case 'C':
    case 'S': {
      // The signal is the hex after the letter: "C0b" continues with SIGSEGV, while a bare "C" has
      // no number and is an error.
      auto number = parse_hex_number(first.substr(1));
      if (!number) return ERROR_REPLY;
      return {first[0] == 'C' ? DebugAction::Continue : DebugAction::Step, "",
              host_signal_number(static_cast<int>(*number))};
    }
    default:
      return ERROR_REPLY;
  }
}

}  // namespace debug
