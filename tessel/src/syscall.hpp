// The kernel interface as the daemons use it: the raw `syscall` instruction, one typed
// wrapper per call, the error value `Errno` and the unbuffered output helpers.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <source_location>
#include <string_view>
#include <type_traits>

#include "optional.hpp"
#include "panic.hpp"
#include "result.hpp"
#include "slice.hpp"
#include "velmora/abi.hpp"
#include "velmora/syscall.hpp"

namespace tessel {

using velmora::abi::PollEntry;
using velmora::abi::StatRecord;

// The raw system calls, shared with the C library.
using namespace velmora::raw;

// A kernel error number, always positive; prints as its message.
class Errno {
 public:
  constexpr explicit Errno(std::uint64_t number) : number_(number) {}
  constexpr std::uint64_t number() const { return number_; }
  std::string_view message() const;
  friend constexpr bool operator==(Errno a, Errno b) { return a.number_ == b.number_; }

 private:
  std::uint64_t number_;
};

// The message of an error number; "unknown error" outside the table.
std::string_view error_message(std::uint64_t number);
inline std::string_view Errno::message() const {
  return error_message(number_);
}
inline std::string_view error_text(const Errno& error) {
  return error.message();
}

// The one rule for kernel results: negative is the negated error number, else the value.
inline Result<std::uint64_t> kernel_result(std::int64_t raw) {
  if (raw < 0) return Errno(0 - static_cast<std::uint64_t>(raw));
  return static_cast<std::uint64_t>(raw);
}

// What sigaction installs for a signal.
class SignalDisposition {
 public:
  using Routine = void (*)(int);
  enum class Kind : std::uint8_t { Default, Ignore, Handler };

  static constexpr SignalDisposition Default() { return SignalDisposition(Kind::Default, 0); }
  static constexpr SignalDisposition Ignore() { return SignalDisposition(Kind::Ignore, 0); }
  static SignalDisposition Handler(Routine routine) {
    return SignalDisposition(Kind::Handler, reinterpret_cast<std::uintptr_t>(routine));
  }

  constexpr Kind kind() const { return kind_; }
  // The word sigaction takes: 0, 1 or the routine's address.
  constexpr std::uint64_t word() const {
    switch (kind_) {
      case Kind::Default:
        return velmora::abi::SIGNAL_DEFAULT;
      case Kind::Ignore:
        return velmora::abi::SIGNAL_IGNORE;
      case Kind::Handler:
        break;
    }
    return address_;
  }

 private:
  constexpr SignalDisposition(Kind kind, std::uint64_t address) : kind_(kind), address_(address) {}
  Kind kind_;
  std::uint64_t address_;
};

// Wrappers, one per kernel call.
[[noreturn]] void exit(std::int32_t status);
Result<std::uint64_t> open(std::string_view path, std::uint64_t flags);
Result<std::uint64_t> close(std::uint64_t fd);
Result<std::uint64_t> read(std::uint64_t fd, MutBytes buffer);
Result<std::uint64_t> write(std::uint64_t fd, Bytes bytes);
Result<std::uint64_t> lseek(std::uint64_t fd, std::int64_t offset, std::uint64_t whence);
Result<std::uint64_t> fstat(std::uint64_t fd, StatRecord& record);
Result<std::uint64_t> dup2(std::uint64_t old_fd, std::uint64_t new_fd);

struct PipeEnds {
  std::uint64_t read_end;
  std::uint64_t write_end;
};
Result<PipeEnds> pipe();

// The break after the call; a kernel error reads as break 0.
std::uint64_t brk(std::uint64_t address);
Result<std::uint64_t> iopl();
Result<std::uint64_t> sigaction(std::uint64_t signal, SignalDisposition disposition);
// Restorer of every handler: issues sigreturn; only the kernel enters it.
[[noreturn]] void signal_return_stub();
Result<std::uint64_t> poll(Slice<PollEntry> entries, Optional<std::uint64_t> timeout_ms);
// The kernel's raw result, unconverted.
std::int64_t sleep_ms(std::uint64_t ms);
// Milliseconds of the monotonic clock; a kernel error reads as 0.
std::uint64_t clock_ms();
Result<std::uint64_t> sched_yield();
Result<std::uint64_t> getpid();
Result<std::uint64_t> getuid();
Result<std::uint64_t> phys_alloc(std::uint64_t size);
Result<std::uint64_t> phys_map(std::uint64_t phys, std::uint64_t size);
Result<std::uint32_t> pci_config_read(std::uint64_t address);
Result<std::uint64_t> pci_config_write(std::uint64_t address, std::uint32_t value);

// Writes every byte, looping over short writes; a write of 0 bytes is error 5.
Result<void> write_all(std::uint64_t fd, Bytes bytes);
inline Result<void> write_all(std::uint64_t fd, std::string_view text) {
  return write_all(fd, as_bytes(text));
}

// A number printed in hexadecimal, at least `digits` digits.
struct Hex {
  std::uint64_t value;
  unsigned digits = 1;
};

// Decimal text of a number in `buffer`; returns the used tail.
std::string_view format_decimal(std::uint64_t value, bool negative, char (&buffer)[21]);
std::string_view format_hex(std::uint64_t value, unsigned digits, char (&buffer)[17]);

// Formatted output to one descriptor: every fragment goes to write_all as it is produced,
// unbuffered. The first failing fragment ends the message.
class FdWriter {
 public:
  explicit constexpr FdWriter(std::uint64_t fd) : fd_(fd) {}
  constexpr std::uint64_t fd() const { return fd_; }

  template <class... Pieces>
  Result<void> print(const Pieces&... pieces) {
    Result<void> outcome = ok;
    ((outcome = outcome.is_ok() ? put(pieces) : outcome), ...);
    return outcome;
  }

  Result<void> put(std::string_view text) { return write_all(fd_, text); }
  Result<void> put(const char* text) { return put(std::string_view(text)); }
  Result<void> put(char c) { return put(std::string_view(&c, 1)); }
  Result<void> put(Bytes bytes) { return write_all(fd_, bytes); }
  Result<void> put(const Errno& error) { return put(error.message()); }
  Result<void> put(Hex hex) {
    char buffer[17];
    return put(format_hex(hex.value, hex.digits, buffer));
  }
  template <class N>
  requires(std::is_integral_v<N> && !std::is_same_v<N, char> &&
           !std::is_same_v<N, bool>) Result<void> put(N number) {
    char buffer[21];
    if constexpr (std::is_signed_v<N>) {
      bool negative = number < 0;
      std::uint64_t magnitude = static_cast<std::uint64_t>(static_cast<std::int64_t>(number));
      if (negative) magnitude = 0 - magnitude;
      return put(format_decimal(magnitude, negative, buffer));
    } else {
      return put(format_decimal(number, false, buffer));
    }
  }
  // Any type that knows how to print itself.
  template <class T>
  requires requires(const T& value, FdWriter& out) {
    { value.write_to(out) } -> std::same_as<Result<void>>;
  }
  Result<void> put(const T& value) { return value.write_to(*this); }

 private:
  std::uint64_t fd_;
};

// A panic with a message made of several pieces.
template <class... Pieces>
[[noreturn]] void panic_at(const std::source_location& where, const Pieces&... message) {
  FdWriter out(2);
  if (write_panic_location(out, where)) (void)out.print(message..., '\n');
  end_panic();
}

}  // namespace tessel
