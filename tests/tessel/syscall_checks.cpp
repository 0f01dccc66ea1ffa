// System-call wrappers, error texts, the result rule and the output helpers.
#include <cstdint>
#include <string_view>

#include "check.hpp"
#include "entry.hpp"
#include "syscall.hpp"

using namespace tessel;
namespace abi = velmora::abi;

namespace {

// Initialised at run time, from .init_array, after the entry stored the start registers.
const std::uint64_t argc_seen_by_initialiser = process_start().argc;

// One row pairs an error number with the text expected for it from both Errno::message and
// error_message.
struct ErrorCase {
  std::uint64_t number;
  std::string_view message;
};

// The rows after the marker probe numbers without a text of their own: zero, gaps such as 6 and
// 13, the neighbours 41, 109 and 112 of listed numbers, and the largest 64-bit value. Giving one
// of them a message means changing its row here.
constexpr ErrorCase ERROR_CASES[] = {
    {1, "operation not permitted"},
    {2, "no such file or directory"},
    {3, "no such process"},
    {4, "interrupted"},
    {5, "I/O error"},
    {7, "argument list too long"},
    {8, "exec format error"},
    {9, "bad file descriptor"},
    {10, "no child process"},
    {11, "try again"},
    {12, "out of memory"},
    {14, "bad address"},
    {16, "resource busy"},
    {17, "file exists"},
    {18, "cross-device link"},
    {20, "not a directory"},
    {21, "is a directory"},
    {22, "invalid argument"},
    {24, "too many open files"},
    {25, "not a terminal"},
    {27, "file too large"},
    {28, "no space left"},
    {29, "illegal seek"},
    {30, "read-only file system"},
    {32, "broken pipe"},
    {36, "name too long"},
    {38, "function not implemented"},
    {39, "directory not empty"},
    {40, "too many levels of symbolic links"},
    {110, "timed out"},
    {111, "connection refused"},
    // Outside the table.
    {0, "unknown error"},
    {6, "unknown error"},
    {13, "unknown error"},
    {15, "unknown error"},
    {41, "unknown error"},
    {109, "unknown error"},
    {112, "unknown error"},
    {1000, "unknown error"},
    {~std::uint64_t{0}, "unknown error"},
};

void error_texts() {
  for (const ErrorCase& c : ERROR_CASES) {
    CHECK_EQ(Errno(c.number).message(), c.message);
    CHECK_EQ(error_message(c.number), c.message);
  }
  // Equal numbers compare equal and neighbouring ones do not, so an equality that always holds
  // would fail here.
  CHECK(Errno(22) == Errno(22));
  CHECK(!(Errno(22) == Errno(23)));
}

// Pins down how a raw return value splits: a negative one is an error whose number is its
// magnitude, so -22 gives error 22, while zero and everything above it is a success value.
void result_rule() {
  Result<std::uint64_t> invalid = kernel_result(-22);
  CHECK(!invalid.is_ok());
  CHECK_EQ(invalid.error().number(), 22u);
  CHECK_EQ(invalid.error().message(), "invalid argument");

  Result<std::uint64_t> zero = kernel_result(0);
  CHECK(zero.is_ok());
  CHECK_EQ(zero.value(), 0u);

  Result<std::uint64_t> big = kernel_result(INT64_MAX);
  CHECK(big.is_ok());
  CHECK_EQ(big.value(), static_cast<std::uint64_t>(INT64_MAX));

  // The magnitude of INT64_MIN is 2^63, which has no signed 64-bit form, so the error number has
  // to be worked out as unsigned.
  Result<std::uint64_t> lowest = kernel_result(INT64_MIN);
  CHECK(!lowest.is_ok());
  CHECK_EQ(lowest.error().number(), std::uint64_t{1} << 63);

  Result<std::uint64_t> minus_one = kernel_result(-1);
  CHECK_EQ(minus_one.error().number(), 1u);
}

// Errors the kernel itself reports come through unchanged.
void kernel_errors() {
  Result<std::uint64_t> missing = open("/no-such-file-here", abi::OPEN_RDONLY);
  CHECK(!missing.is_ok());
  CHECK_EQ(missing.error(), Errno(abi::ERR_NOENT));

  // The test relies on descriptor 4000 not being open, here and in the later checks that use it.
  Result<std::uint64_t> closed = close(4000);
  CHECK(!closed.is_ok());
  CHECK_EQ(closed.error(), Errno(abi::ERR_BADF));

  std::uint8_t buffer[4];
  Result<std::uint64_t> bad_read = read(4000, buffer);
  CHECK_EQ(bad_read.error(), Errno(abi::ERR_BADF));

  Result<std::uint64_t> pid = getpid();
  CHECK(pid.is_ok() && pid.value() > 0);
}

// Taking the array by reference keeps its length of 256 in the type; a plain pointer would lose
// the size that read needs.
Result<std::uint64_t> read_into(std::uint64_t fd, std::uint8_t (&buffer)[256]) {
  return read(fd, buffer);
}

void pipe_round_trip() {
  Result<PipeEnds> ends = pipe();
  CHECK(ends.is_ok());
  if (!ends) return;
  PipeEnds p = ends.value();

  FdWriter out(p.write_end);
  // The character '-' followed by -7 gives "--7", and Hex{255, 4} pads to "00ff". No separator
  // follows Hex{0}, so its "0" runs straight into the largest unsigned value.
  CHECK(out.print("a", 42, '-', -7, ' ', Errno(32), ' ', Hex{255, 4}, ' ', Hex{0},
                  std::uint64_t{18446744073709551615u}, ' ', INT64_MIN)
            .is_ok());
  std::uint8_t buffer[256];
  // The whole text is in the pipe before this read, so the result does not depend on how many
  // writes print made.
  Result<std::uint64_t> got = read_into(p.read_end, buffer);
  CHECK(got.is_ok());
  CHECK_EQ(as_text(Bytes(buffer, got.value_or(0))),
           "a42--7 broken pipe 00ff 018446744073709551615 -9223372036854775808");

  CHECK(write_all(p.write_end, "whole").is_ok());
  got = read_into(p.read_end, buffer);
  CHECK_EQ(as_text(Bytes(buffer, got.value_or(0))), "whole");

  // Nothing to write needs no call: even a closed descriptor succeeds.
  CHECK(write_all(4000, "").is_ok());
  // A single byte is enough to force the call, and the bad descriptor then shows.
  CHECK_EQ(write_all(4000, "x").error(), Errno(abi::ERR_BADF));

  CHECK(close(p.read_end).is_ok());
  CHECK(close(p.write_end).is_ok());
}

// Signal 13 is ignored from start-up on, so a write without reader fails with error 32.
void broken_pipe() {
  Result<PipeEnds> ends = pipe();
  CHECK(ends.is_ok());
  if (!ends) return;
  // The read end must be closed before the write, or the pipe would simply accept the bytes.
  CHECK(close(ends.value().read_end).is_ok());
  Result<std::uint64_t> written = write(ends.value().write_end, as_bytes("lost"));
  CHECK(!written.is_ok());
  CHECK_EQ(written.error(), Errno(abi::ERR_PIPE));
  CHECK_EQ(written.error().message(), "broken pipe");
  // The same error has to come out through write_all and print as well as through the bare write.
  CHECK_EQ(write_all(ends.value().write_end, "lost").error(), Errno(abi::ERR_PIPE));
  CHECK_EQ(FdWriter(ends.value().write_end).print("a", "b").error(), Errno(abi::ERR_PIPE));
  (void)close(ends.value().write_end);
}

void signal_dispositions() {
  CHECK_EQ(SignalDisposition::Default().word(), 0u);
  CHECK_EQ(SignalDisposition::Ignore().word(), 1u);
  // The unary plus turns the captureless lambda into a plain function pointer.
  SignalDisposition handler = SignalDisposition::Handler(+[](int) {});
  CHECK(handler.kind() == SignalDisposition::Kind::Handler);
  CHECK(handler.word() > 1);

  // The entry installed Ignore (1) for signal 13; sigaction reports the old handler.
  Result<std::uint64_t> old = sigaction(abi::SIGNAL_PIPE, SignalDisposition::Default());
  CHECK(old.is_ok());
  // A failed call yields 99, which matches neither disposition word and so fails the check.
  CHECK_EQ(old.value_or(99), 1u);
  // Puts Ignore back, since under the default action a later write to a broken pipe would end the
  // process. The old word 0 also proves that Default had taken effect.
  old = sigaction(abi::SIGNAL_PIPE, SignalDisposition::Ignore());
  CHECK_EQ(old.value_or(99), 0u);
}

// Volatile, because the handler changes it outside the normal flow and the check must read it
// afresh.
volatile int handled_signal = 0;

void note_signal(int signal) {
  handled_signal = signal;
}

// A handler that returns goes back through the restorer that sigaction passed, and the
// program carries on after the call that raised the signal.
void handler_round_trip() {
  constexpr std::uint64_t SIGNAL_USER = 10;
  SignalDisposition handler = SignalDisposition::Handler(note_signal);
  CHECK(sigaction(SIGNAL_USER, handler).is_ok());
  std::uint64_t pid = getpid().value_or(0);
  // The next check does not wait, so it relies on the signal being handled before this call
  // returns.
  CHECK_EQ(syscall2(abi::SYS_KILL, static_cast<std::int64_t>(pid), SIGNAL_USER), 0);
  CHECK_EQ(handled_signal, 10);
  // The handler was installed by its address.
  Result<std::uint64_t> old = sigaction(SIGNAL_USER, SignalDisposition::Default());
  CHECK_EQ(old.value_or(0), reinterpret_cast<std::uintptr_t>(&note_signal));
}

void poll_time_out() {
  Result<PipeEnds> ends = pipe();
  CHECK(ends.is_ok());
  if (!ends) return;
  PipeEnds p = ends.value();
  PollEntry entry{static_cast<std::int32_t>(p.read_end), abi::POLL_READABLE, 0};

  // An empty pipe with a time-out: the call comes back with nothing ready.
  Result<std::uint64_t> ready = poll(Slice<PollEntry>(&entry, 1), 10);
  CHECK(ready.is_ok());
  CHECK_EQ(ready.value_or(99), 0u);

  // With data waiting, even an unlimited wait returns at once.
  CHECK(write_all(p.write_end, "x").is_ok());
  // Cleared so that the bit checked below can only come from the second poll.
  entry.revents = 0;
  // With no time limit, a poll that missed the waiting byte would hang here instead of failing a
  // check.
  ready = poll(Slice<PollEntry>(&entry, 1), none);
  CHECK_EQ(ready.value_or(99), 1u);
  CHECK((entry.revents & abi::POLL_READABLE) != 0);

  (void)close(p.read_end);
  (void)close(p.write_end);
}

// The program must be started with exactly one argument, "second-argument", which makes argc 2
// with the program name. An index past the end reads as empty text.
void process_entry() {
  CHECK_EQ(argc_seen_by_initialiser, 2u);
  CHECK_EQ(process_start().argc, 2u);
  CHECK_EQ(argument(1), "second-argument");
  CHECK_EQ(argument(2), "");
  CHECK(!argument(0).empty());
}

void clock_and_sleep() {
  std::uint64_t before = clock_ms();
  CHECK_EQ(sleep_ms(1), 0);
  std::uint64_t after = clock_ms();
  // Equal readings pass; only a clock that runs backwards fails.
  CHECK(after >= before);
  CHECK(sched_yield().is_ok());
}

}  // namespace

// The order matters for signal 13: broken_pipe and the first check of signal_dispositions both
// need the Ignore set at entry to be still in place.
int main() {
  error_texts();
  result_rule();
  kernel_errors();
  pipe_round_trip();
  broken_pipe();
  signal_dispositions();
  handler_round_trip();
  poll_time_out();
  clock_and_sleep();
  process_entry();
  return check::finish();
}
