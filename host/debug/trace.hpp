// The host kernel's trace: system calls decoded as text, port I/O, scheme requests and
// replies, interrupt lines; each class chosen on its own.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "velmora/abi.hpp"

namespace trap {
class GuestMemory;
}

namespace debug {

enum TraceClass : std::uint32_t {
  TRACE_FILE = 1 << 0,
  TRACE_PROCESS = 1 << 1,
  TRACE_MEMORY = 1 << 2,
  TRACE_SCHEME = 1 << 3,
  TRACE_SIGNAL = 1 << 4,
  TRACE_DEVICE = 1 << 5,
  TRACE_PORT = 1 << 6,
  TRACE_PCI = 1 << 7,
  TRACE_IRQ = 1 << 8,
  TRACE_DMA = 1 << 9,
};

// What -v traces: every class but port I/O, whose volume drowns the rest.
constexpr std::uint32_t TRACE_VERBOSE = 0x3FF & ~TRACE_PORT;

// "file,port,..." (or "all") as class bits; false with ERROR for an unknown name.
bool parse_classes(const std::string& text, std::uint32_t& classes, std::string& error);

// The run's trace: which classes, and where lines go (standard error by default).
class Trace {
 public:
  void configure(std::uint32_t classes, std::FILE* sink) {
    classes_ = classes;
    sink_ = sink;
  }
  bool on(std::uint32_t traced_class) const { return (classes_ & traced_class) != 0; }
  bool any() const { return classes_ != 0; }
  // One line: "velmora: TEXT".
  void line(const std::string& text) const;

 private:
  std::uint32_t classes_ = 0;
  std::FILE* sink_ = nullptr;
};

Trace& trace();

// The class a system call belongs to.
std::uint32_t call_class(std::uint64_t number);

// "open("initfs:bin/x", O_RDONLY) = 3": the call with only its own arguments, paths and
// strings read from the caller's memory, errors by name.
std::string describe_call(std::uint64_t number, const std::uint64_t (&arg)[6], std::int64_t result,
                          const trap::GuestMemory& memory);

// "(3) = ?": a call the process never returns from (exit, or one it was in when it died).
std::string describe_unfinished_call(std::uint64_t number, const std::uint64_t (&arg)[6],
                                     const trap::GuestMemory& memory);

// "+++ exited with 3 +++" for an exit status, "+++ killed by SIGSEGV +++" for a
// negated signal number.
std::string describe_end(std::int64_t status);

// "inw 0x1f0 = 0x4c56", "outb 0x1f7 <- 0x20".
std::string describe_port(bool in, unsigned size, std::uint16_t port, std::uint32_t value);
// The string forms, one line per trap: "rep insw 0x1f0 x256 -> 0x4a1000" (COUNT elements
// stored from that address on), "outsb 0x3f8 x1 <- 0x4a2000" (loaded from there). The
// address is the first element's; with the direction flag set the others lie below it.
std::string describe_string_port(bool in, bool repeat, unsigned size, std::uint16_t port,
                                 std::uint64_t count, std::uint64_t address);

// "disk: request 4 open uid 0 "0"": what the kernel hands a daemon.
std::string describe_request(const std::string& scheme, const velmora::abi::PacketHeader& header,
                             const char* payload, std::size_t size);
// "disk: reply 4 open = 1": what the daemon answered.
std::string describe_reply(const std::string& scheme, const velmora::abi::PacketHeader& header,
                           const char* data);

// BYTES as a quoted C string, cut after LIMIT bytes.
std::string quoted(const char* bytes, std::size_t size, std::size_t limit = 48);

// The signal's name as "SIGSEGV", or "signal N" when it has none.
std::string signal_name(std::uint64_t sig);

// "-2 ENOENT", or the number.
std::string result_text(std::int64_t result, bool hex = false);

}  // namespace debug
