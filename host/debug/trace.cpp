/*
 * Turns what the kernel sees a guest do (system calls, port accesses, scheme packets, process
 * ends) into short texts for a log. For a system call, shape() gives the class, the way to show
 * each argument and the base of the result; arguments() then walks that list over the six raw
 * argument words and reads paths and buffers from guest memory on the way. The describing
 * functions only return strings and do not look at which classes are on. That choice and the
 * output file sit in one Trace object shared by the whole process.
 */
#include "debug/trace.hpp"

#include <signal.h>

#include <cstring>
#include <optional>
#include <vector>

#include "trap/platform.hpp"
#include "velmora/abi.hpp"

namespace debug {

using namespace velmora::abi;

namespace {

// A name and its bit. Trace classes and open flags share this type, which is why open_flags casts
// its constants to 32 bits.
struct ClassName {
  const char* name;
  std::uint32_t bit;
};

// A new class needs an entry here, its name in the error text of parse_classes and a wider mask
// for "all".
constexpr ClassName CLASS_NAMES[] = {
    {"file", TRACE_FILE},     {"process", TRACE_PROCESS}, {"memory", TRACE_MEMORY},
    {"scheme", TRACE_SCHEME}, {"signal", TRACE_SIGNAL},   {"device", TRACE_DEVICE},
    {"port", TRACE_PORT},     {"pci", TRACE_PCI},         {"irq", TRACE_IRQ},
    {"dma", TRACE_DMA},
};

// How to show an argument.
enum class Arg {
  Int,     // signed decimal
  Hex,     // an address or a mask
  Fd,      // a descriptor number
  Path,    // address and length (two words): the text
  InBuf,   // address and length: the bytes the caller hands over
  OutBuf,  // address and length: the bytes the call filled in (up to the result)
  Flags,   // open flags by name
  Whence,  // lseek origin by name
  Signal,  // a signal by name
  Octal,   // a mode
};

// How to print one system call. Each entry in args is one shown argument, but Path, InBuf and
// OutBuf use two words each, so the words of all entries together must not exceed six.
struct CallShape {
  std::uint32_t traced_class;
  std::vector<Arg> args;
  // Chooses hex for a plain result; an error is still shown as a negative number with its name.
  bool hex_result = false;
};

// call_class and the describing functions both ask here, so a call's class and its text come from
// the same entry. The order of the entries must be the order of the argument words.
CallShape shape(std::uint64_t number) {
  using A = Arg;
  switch (number) {
    case SYS_EXIT:
      return {TRACE_PROCESS, {A::Int}};
    case SYS_OPEN:
      return {TRACE_FILE, {A::Path, A::Flags}};
    case SYS_CLOSE:
      return {TRACE_FILE, {A::Fd}};
    case SYS_READ:
      return {TRACE_FILE, {A::Fd, A::OutBuf}};
    case SYS_WRITE:
      return {TRACE_FILE, {A::Fd, A::InBuf}};
    case SYS_LSEEK:
      return {TRACE_FILE, {A::Fd, A::Int, A::Whence}};
    case SYS_WAITPID:
      return {TRACE_PROCESS, {A::Int, A::Hex, A::Int}};
    // No arguments to show: these print as "()" followed by the result.
    case SYS_GETPID:
    case SYS_GETUID:
    case SYS_GETPPID:
    case SYS_GETTID:
    case SYS_FORK:
    case SYS_SCHED_YIELD:
    case SYS_CLOCK_MS:
    case SYS_THREAD_EXIT:
      return {TRACE_PROCESS, {}};
    case SYS_SLEEP_MS:
      return {TRACE_PROCESS, {A::Int}};
    case SYS_BRK:
      return {TRACE_MEMORY, {A::Hex}, true};
    case SYS_UNLINK:
      return {TRACE_FILE, {A::Path}};
    case SYS_FSTAT:
      return {TRACE_FILE, {A::Fd, A::Hex}};
    case SYS_DUP2:
      return {TRACE_FILE, {A::Fd, A::Fd}};
    case SYS_KILL:
      return {TRACE_SIGNAL, {A::Int, A::Signal}};
    case SYS_MKDIR:
      return {TRACE_FILE, {A::Path, A::Hex}};
    case SYS_CHDIR:
      return {TRACE_FILE, {A::Path}};
    case SYS_GETCWD:
      return {TRACE_FILE, {A::Hex, A::Int}};
    case SYS_PIPE:
      return {TRACE_FILE, {A::Hex}};
    case SYS_LOCK:
      return {TRACE_FILE, {A::Fd, A::Int, A::Hex}};
    case SYS_IOPL:
      return {TRACE_DEVICE, {}};
    case SYS_PHYS_ALLOC:
      return {TRACE_DMA, {A::Hex}, true};
    case SYS_PHYS_MAP:
      return {TRACE_DMA, {A::Hex, A::Hex}, true};
    case SYS_SETUID:
      return {TRACE_PROCESS, {A::Int}};
    // The path takes words 0 and 1, so the mode is word 2 and the last number word 3.
    case SYS_CHMOD:
      return {TRACE_FILE, {A::Path, A::Octal, A::Int}};
    case SYS_EXECVE:
      return {TRACE_PROCESS, {A::Path, A::Hex, A::Hex}};
    case SYS_SIGACTION:
      return {TRACE_SIGNAL, {A::Signal, A::Hex, A::Hex, A::Hex}, true};
    case SYS_SIGRETURN:
      return {TRACE_SIGNAL, {}};
    case SYS_THREAD_SPAWN:
      return {TRACE_PROCESS, {A::Hex, A::Hex, A::Hex, A::Hex}};
    case SYS_THREAD_JOIN:
      return {TRACE_PROCESS, {A::Int}};
    case SYS_FUTEX_WAIT:
      return {TRACE_PROCESS, {A::Hex, A::Int, A::Int, A::Int}};
    case SYS_FUTEX_WAKE:
      return {TRACE_PROCESS, {A::Hex, A::Int}};
    case SYS_MAP_ANON:
      return {TRACE_MEMORY, {A::Hex}, true};
    case SYS_MUNMAP:
      return {TRACE_MEMORY, {A::Hex, A::Hex}};
    case SYS_POLL:
      return {TRACE_FILE, {A::Hex, A::Int, A::Int}};
    case SYS_RENAME:
      return {TRACE_FILE, {A::Path, A::Path}};
    case SYS_SIGPROCMASK:
      return {TRACE_SIGNAL, {A::Int, A::Hex}, true};
    case SYS_SIGSUSPEND:
      return {TRACE_SIGNAL, {A::Hex}};
    case SYS_SET_THREAD_POINTER:
      return {TRACE_PROCESS, {A::Hex}};
    case SYS_MPROTECT:
      return {TRACE_MEMORY, {A::Hex, A::Hex, A::Int}};
    case SYS_UMASK:
      return {TRACE_FILE, {A::Octal}};
    case SYS_RLIMIT:
      return {TRACE_MEMORY, {A::Int, A::Hex, A::Hex}};
    case SYS_FUTIMENS:
      return {TRACE_FILE, {A::Fd, A::Hex}};
    case SYS_PCI_CONFIG:
      return {TRACE_PCI, {A::Hex, A::Hex, A::Int}, true};
    // A number without an entry is still traced, as a process call with its first three words in
    // hex.
    default:
      return {TRACE_PROCESS, {A::Hex, A::Hex, A::Hex}};
  }
}

std::string hex(std::uint64_t value) {
  // The longest text is "0x", 16 digits and the terminator, 19 bytes.
  char text[24];
  std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
  return text;
}

// The access mode comes first, then the named flags in table order, then whatever is left in hex:
// a write-only open that creates and truncates gives "O_WRONLY|O_CREAT|O_TRUNC".
std::string open_flags(std::uint64_t flags) {
  static const ClassName NAMES[] = {
      {"O_CREAT", static_cast<std::uint32_t>(OPEN_CREAT)},
      {"O_EXCL", static_cast<std::uint32_t>(OPEN_EXCL)},
      {"O_NOCTTY", static_cast<std::uint32_t>(OPEN_NOCTTY)},
      {"O_TRUNC", static_cast<std::uint32_t>(OPEN_TRUNC)},
      {"O_APPEND", static_cast<std::uint32_t>(OPEN_APPEND)},
      {"O_NONBLOCK", static_cast<std::uint32_t>(OPEN_NONBLOCK)},
      {"O_DIRECTORY", static_cast<std::uint32_t>(OPEN_DIRECTORY)},
      {"O_NOFOLLOW", static_cast<std::uint32_t>(OPEN_LINUX_NOFOLLOW)},
      {"O_CLOEXEC", static_cast<std::uint32_t>(OPEN_CLOEXEC)},
      {"O_MODE_GIVEN", static_cast<std::uint32_t>(OPEN_MODE_GIVEN)},
      {"O_FOR_STAT", static_cast<std::uint32_t>(OPEN_FOR_STAT)},
      {"O_NO_FOLLOW", static_cast<std::uint32_t>(OPEN_NO_FOLLOW)},
  };
  // Indexed by the masked access bits, so the value with both bits set needs its own entry to keep
  // the index inside the array.
  const char* access[] = {"O_RDONLY", "O_WRONLY", "O_RDWR", "O_ACCMODE"};
  std::string text = access[flags & OPEN_ACCMODE];
  std::uint64_t rest = flags & ~OPEN_ACCMODE;
  for (const ClassName& n : NAMES) {
    if (rest & n.bit) {
      text += std::string("|") + n.name;
      // Taking out each named bit leaves only the unnamed ones for the hex tail, and a bit with
      // two names is printed once.
      rest &= ~static_cast<std::uint64_t>(n.bit);
    }
  }
  if (rest) text += "|" + hex(rest);
  return text;
}

std::string whence(std::uint64_t value) {
  switch (value) {
    case SEEK_START:
      return "SEEK_SET";
    case SEEK_CURRENT:
      return "SEEK_CUR";
    case SEEK_FROM_END:
      return "SEEK_END";
    default:
      return std::to_string(value);
  }
}

// Shows guest memory as quoted text, or just the address when the bytes cannot all be read.
std::string memory_text(const trap::GuestMemory& memory, std::uint64_t address,
                        std::uint64_t length) {
  constexpr std::size_t LIMIT = 48;
  // Reads one byte more than is shown, so a cut can be told from an exact fit. The guest chooses
  // the length, but the buffer stays small: 5 asks for 5 bytes, 4096 for 49.
  std::size_t want = length < LIMIT + 1 ? static_cast<std::size_t>(length) : LIMIT + 1;
  std::vector<char> bytes(want);
  // A length of 0 leaves guest memory alone and prints as "", whatever the address.
  std::size_t got = want ? memory.read_some(address, bytes.data(), want) : 0;
  // A partial read is not shown as text, since it would look like a shorter string than the caller
  // passed.
  if (got < want && got < length) return hex(address);
  return quoted(bytes.data(), got, LIMIT) + (length > got ? "..." : "");
}

const char* opcode_name(std::uint64_t opcode) {
  switch (opcode) {
    case OP_OPEN:
      return "open";
    case OP_READ:
      return "read";
    case OP_WRITE:
      return "write";
    case OP_SEEK:
      return "seek";
    case OP_CLOSE:
      return "close";
    case OP_FSTAT:
      return "fstat";
    default:
      return "opcode?";
  }
}

// The call's own arguments, comma-separated; RESULT (when known) bounds what a call filled in.
std::string arguments(const CallShape& s, const std::uint64_t (&arg)[6],
                      std::optional<std::int64_t> result, const trap::GuestMemory& memory) {
  std::string text;
  std::size_t next = 0;
  for (Arg a : s.args) {
    if (next >= 6) break;
    if (!text.empty()) text += ", ";
    std::uint64_t v = arg[next++];
    switch (a) {
      case Arg::Int:
        text += std::to_string(static_cast<std::int64_t>(v));
        break;
      case Arg::Hex:
        text += hex(v);
        break;
      case Arg::Fd:
        text += std::to_string(static_cast<std::int64_t>(v));
        break;
      case Arg::Path:
      case Arg::InBuf:
        // The length word is printed as the caller gave it, even when the text before it is cut.
        text += memory_text(memory, v, arg[next]) + ", " + std::to_string(arg[next]);
        ++next;
        break;
      case Arg::OutBuf:
        // Only a positive result says how many bytes the call filled in. A read into 512 bytes
        // that returned 5 shows those 5 bytes and then 512; a failed, empty or unfinished one
        // shows the buffer's address.
        if (result && *result > 0)
          text += memory_text(memory, v, static_cast<std::uint64_t>(*result));
        else
          text += hex(v);
        text += ", " + std::to_string(arg[next]);
        ++next;
        break;
      case Arg::Flags:
        text += open_flags(v);
        break;
      case Arg::Whence:
        text += whence(v);
        break;
      case Arg::Signal:
        text += signal_name(v);
        break;
      case Arg::Octal: {
        // Exactly enough for the leading 0, the 22 octal digits of a 64-bit value and the
        // terminator. A mode of 493 prints as 0755.
        char octal[24];
        std::snprintf(octal, sizeof octal, "0%llo", static_cast<unsigned long long>(v));
        text += octal;
        break;
      }
    }
  }
  return "(" + text + ")";
}

}  // namespace

std::string describe_request(const std::string& scheme, const PacketHeader& h, const char* payload,
                             std::size_t size) {
  std::string text = scheme + ": request " + std::to_string(h.id) + " " + opcode_name(h.opcode);
  // An open has no handle to name yet.
  if (h.opcode != OP_OPEN) text += " handle " + std::to_string(h.handle);
  if (h.opcode == OP_READ) text += " count " + std::to_string(h.param);
  // The offset travels in an unsigned field; the cast makes a backward seek print as, say, -512
  // instead of a huge number.
  if (h.opcode == OP_SEEK)
    text += " offset " + std::to_string(static_cast<std::int64_t>(h.param)) + " whence " +
            std::to_string(h.whence);
  text += " uid " + std::to_string(h.uid);
  // With size 0 the payload pointer is not used.
  if (size) text += " " + quoted(payload, size);
  return text;
}

// The result field is read as signed so that result_text can name an error. Only a read's reply
// carries data worth quoting; for other opcodes the data pointer is not used.
std::string describe_reply(const std::string& scheme, const PacketHeader& h, const char* data) {
  std::string text = scheme + ": reply " + std::to_string(h.id) + " " + opcode_name(h.opcode) +
                     " = " + result_text(static_cast<std::int64_t>(h.result));
  if (h.len && h.opcode == OP_READ) text += " " + quoted(data, h.len);
  return text;
}

// Ors together the bits of the listed names. On false, classes may already hold the bits of the
// names before the bad one, so it must not be used.
bool parse_classes(const std::string& text, std::uint32_t& classes, std::string& error) {
  classes = 0;
  std::size_t start = 0;
  // The <= lets one last empty name through after a trailing comma, so "file," is refused, as is
  // an empty text.
  while (start <= text.size()) {
    std::size_t comma = text.find(',', start);
    std::string name =
        text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    bool known = false;
    if (name == "all") {
      // Bits 0 to 9, the ten classes; an eleventh would make this 0x7FF.
      classes |= 0x3FF;
      known = true;
    }
    for (const ClassName& c : CLASS_NAMES) {
      if (name == c.name) {
        classes |= c.bit;
        known = true;
      }
    }
    if (!known) {
      error = "unknown trace class \"" + name +
              "\" (file, process, memory, scheme, signal, device, port, pci, irq, dma, all)";
      return false;
    }
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return true;
}

// Writes whether or not any class is on, so the test with on() has to come before. The text goes
// in as an argument, not as the format, so a percent sign from a guest path prints as it is.
void Trace::line(const std::string& text) const {
  std::FILE* out = sink_ ? sink_ : stderr;
  std::fprintf(out, "velmora: %s\n", text.c_str());
}

// Built on the first call, with no class on until configure is called.
Trace& trace() {
  static Trace the_trace;
  return the_trace;
}

std::uint32_t call_class(std::uint64_t number) {
  return shape(number).traced_class;
}

// Escapes quotes, backslashes and unprintable bytes, so guest data cannot break the line: the
// bytes 'a', newline and 7 come out as "a\n\x07". The size is given, so NUL bytes are shown and do
// not end the text.
std::string quoted(const char* bytes, std::size_t size, std::size_t limit) {
  std::string text = "\"";
  std::size_t shown = size < limit ? size : limit;
  for (std::size_t i = 0; i < shown; ++i) {
    // As a signed char, a byte such as 0x80 would widen to a negative int and print as ffffff80.
    unsigned char c = static_cast<unsigned char>(bytes[i]);
    switch (c) {
      case '\n':
        text += "\\n";
        break;
      case '\t':
        text += "\\t";
        break;
      case '\r':
        text += "\\r";
        break;
      case '"':
        text += "\\\"";
        break;
      case '\\':
        text += "\\\\";
        break;
      default:
        if (c >= 0x20 && c < 0x7F) {
          text += static_cast<char>(c);
        } else {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
          text += escaped;
        }
    }
  }
  text += "\"";
  if (size > shown && size <= limit + 1) text += "...";
  return text;
}

// The range is tested on the full 64 bits before the cast to int; otherwise a value like 2^32 + 11
// would be cut down to 11 and named SIGSEGV.
std::string signal_name(std::uint64_t sig) {
  // Guest signal numbers are the host's.
  const char* abbrev = sig < NSIG ? sigabbrev_np(static_cast<int>(sig)) : nullptr;
  if (!abbrev) return "signal " + std::to_string(sig);
  return std::string("SIG") + abbrev;
}

// Only -4095 to -1 count as errors, the kernel's usual range. Anything lower is an ordinary value,
// so -4096 with as_hex prints as 0xfffffffffffff000. An error without a name shows as "E?".
std::string result_text(std::int64_t result, bool as_hex) {
  if (result < 0 && result > -4096) {
    const char* name = strerrorname_np(static_cast<int>(-result));
    return std::to_string(result) + " " + (name ? name : "E?");
  }
  return as_hex ? hex(static_cast<std::uint64_t>(result)) : std::to_string(result);
}

// Needs the caller's memory as the call left it, since output buffers are read here. The text
// starts at the parenthesis and does not include the call's name.
std::string describe_call(std::uint64_t number, const std::uint64_t (&arg)[6], std::int64_t result,
                          const trap::GuestMemory& memory) {
  CallShape s = shape(number);
  return arguments(s, arg, result, memory) + " = " + result_text(result, s.hex_result);
}

// Without a result, output buffers are shown by address, as nothing says how much of them was
// filled.
std::string describe_unfinished_call(std::uint64_t number, const std::uint64_t (&arg)[6],
                                     const trap::GuestMemory& memory) {
  return arguments(shape(number), arg, std::nullopt, memory) + " = ?";
}

// A status of -11 is turned back into signal 11 and reads "killed by SIGSEGV"; 0 and above are
// exit codes.
std::string describe_end(std::int64_t status) {
  if (status < 0)
    return "+++ killed by " + signal_name(static_cast<std::uint64_t>(-status)) + " +++";
  return "+++ exited with " + std::to_string(status) + " +++";
}

namespace {

// The assembler's operand suffix; any size other than 1 or 2 is taken as 4.
char size_suffix(unsigned size) {
  return size == 1 ? 'b' : (size == 2 ? 'w' : 'l');
}

}  // namespace

std::string describe_port(bool in, unsigned size, std::uint16_t port, std::uint32_t value) {
  std::string text = std::string(in ? "in" : "out") + size_suffix(size) + " " + hex(port);
  return text + (in ? " = " : " <- ") + hex(value);
}

// The arrow follows the data: "in" forms store into memory at the address, "out" forms load from
// it. The count is printed as passed, also without a rep prefix.
std::string describe_string_port(bool in, bool repeat, unsigned size, std::uint16_t port,
                                 std::uint64_t count, std::uint64_t address) {
  std::string text = std::string(repeat ? "rep " : "") + (in ? "ins" : "outs") + size_suffix(size) +
                     " " + hex(port) + " x" + std::to_string(count);
  return text + (in ? " -> " : " <- ") + hex(address);
}

}  // namespace debug
