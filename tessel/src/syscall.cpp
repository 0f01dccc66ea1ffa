/*
 * Turns typed calls into raw system calls: pointers, lengths and signed values become 64-bit
 * words, and the signed result usually goes through kernel_result, which splits it into a value or
 * an Errno. Some calls leave that path: exit does not return, brk and clock_ms fold a failure into
 * 0, and sleep_ms hands back the raw number. write_all is built on write and loops until the bytes
 * are out. The two formatters make no system call; they fill a buffer the caller owns. No mutable
 * state is kept between calls.
 */
#include "syscall.hpp"

namespace tessel {

namespace abi = velmora::abi;

namespace {

struct ErrorText {
  std::uint64_t number;
  std::string_view message;
};

// Numbers are the positive form that kernel_result produces. Gaps such as 6 and 13 fall through to
// the default text; the lookup is a linear scan, so it does not depend on the order.
constexpr ErrorText ERROR_TABLE[] = {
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
};

std::uint64_t address_of(const void* p) {
  return reinterpret_cast<std::uintptr_t>(p);
}

}  // namespace

// The views point at string literals, so a caller may keep one for as long as the program runs.
std::string_view error_message(std::uint64_t number) {
  for (const ErrorText& entry : ERROR_TABLE) {
    if (entry.number == number) return entry.message;
  }
  return "unknown error";
}

void exit(std::int32_t status) {
  // Widened with its sign, as the kernel takes a 64-bit status.
  syscall1(abi::SYS_EXIT, static_cast<std::uint64_t>(static_cast<std::int64_t>(status)));
  // Keeps the [[noreturn]] promise of the declaration even if the kernel call came back.
  panic("internal error: entered unreachable code");
}

Result<std::uint64_t> open(std::string_view path, std::uint64_t flags) {
  // Address and length travel as two words, because a string_view need not end in a zero byte.
  return kernel_result(syscall3(abi::SYS_OPEN, address_of(path.data()), path.size(), flags));
}

Result<std::uint64_t> close(std::uint64_t fd) {
  return kernel_result(syscall1(abi::SYS_CLOSE, fd));
}

Result<std::uint64_t> read(std::uint64_t fd, MutBytes buffer) {
  return kernel_result(syscall3(abi::SYS_READ, fd, address_of(buffer.data()), buffer.size()));
}

// One attempt only: the count may be smaller than bytes.size(), which write_all deals with.
Result<std::uint64_t> write(std::uint64_t fd, Bytes bytes) {
  return kernel_result(syscall3(abi::SYS_WRITE, fd, address_of(bytes.data()), bytes.size()));
}

Result<std::uint64_t> lseek(std::uint64_t fd, std::int64_t offset, std::uint64_t whence) {
  // The cast keeps the bit pattern, so an offset of -1 travels as all bits set.
  return kernel_result(syscall3(abi::SYS_LSEEK, fd, static_cast<std::uint64_t>(offset), whence));
}

Result<std::uint64_t> fstat(std::uint64_t fd, StatRecord& record) {
  return kernel_result(syscall3(abi::SYS_FSTAT, fd, address_of(&record), 0));
}

Result<std::uint64_t> dup2(std::uint64_t old_fd, std::uint64_t new_fd) {
  return kernel_result(syscall2(abi::SYS_DUP2, old_fd, new_fd));
}

Result<PipeEnds> pipe() {
  std::uint64_t ends[2] = {0, 0};
  Result<std::uint64_t> r = kernel_result(syscall1(abi::SYS_PIPE, address_of(ends)));
  // `ends` is read only after success; on an error its zeros must not pass for descriptors.
  if (!r) return r.error();
  return PipeEnds{ends[0], ends[1]};
}

std::uint64_t brk(std::uint64_t address) {
  std::int64_t raw = syscall1(abi::SYS_BRK, address);
  // Cast without this test, a small negative error would turn into a huge address.
  return raw < 0 ? 0 : static_cast<std::uint64_t>(raw);
}

Result<std::uint64_t> iopl() {
  return kernel_result(syscall0(abi::SYS_IOPL));
}

// Naked, so no prologue moves the stack pointer before the kernel is entered. The number is
// spelled out in the assembly text, and the static_assert below ties it to the ABI constant.
[[gnu::naked]] void signal_return_stub() {
  // sigreturn (35); a return from it is a fault, so trap at once.
  asm volatile(
      "mov $35, %eax\n\t"
      "syscall\n\t"
      "ud2\n\t");
}
static_assert(abi::SYS_SIGRETURN == 35);

Result<std::uint64_t> sigaction(std::uint64_t signal, SignalDisposition disposition) {
  // The stub's address is passed for every disposition, including Default and Ignore, whose words
  // are not routine addresses.
  return kernel_result(syscall4(abi::SYS_SIGACTION, signal, disposition.word(),
                                address_of(reinterpret_cast<const void*>(&signal_return_stub)), 0));
}

// The second word counts entries, not bytes. A given time-out of 0 stays 0 and is distinct from
// none.
Result<std::uint64_t> poll(Slice<PollEntry> entries, Optional<std::uint64_t> timeout_ms) {
  // No time-out is all bits set: wait without limit.
  std::uint64_t timeout = timeout_ms.value_or(~std::uint64_t{0});
  return kernel_result(
      syscall3(abi::SYS_POLL, address_of(entries.data()), entries.size(), timeout));
}

std::int64_t sleep_ms(std::uint64_t ms) {
  return syscall1(abi::SYS_SLEEP_MS, ms);
}

std::uint64_t clock_ms() {
  std::int64_t raw = syscall0(abi::SYS_CLOCK_MS);
  return raw < 0 ? 0 : static_cast<std::uint64_t>(raw);
}

Result<std::uint64_t> sched_yield() {
  return kernel_result(syscall0(abi::SYS_SCHED_YIELD));
}
Result<std::uint64_t> getpid() {
  return kernel_result(syscall0(abi::SYS_GETPID));
}
Result<std::uint64_t> getuid() {
  return kernel_result(syscall0(abi::SYS_GETUID));
}

Result<std::uint64_t> phys_alloc(std::uint64_t size) {
  return kernel_result(syscall1(abi::SYS_PHYS_ALLOC, size));
}

Result<std::uint64_t> phys_map(std::uint64_t phys, std::uint64_t size) {
  return kernel_result(syscall2(abi::SYS_PHYS_MAP, phys, size));
}

Result<std::uint32_t> pci_config_read(std::uint64_t address) {
  // Reads and writes share one call number: the third word is 0 here and 1 in pci_config_write,
  // and the second carries the value only for a write.
  Result<std::uint64_t> r = kernel_result(syscall3(abi::SYS_PCI_CONFIG, address, 0, 0));
  if (!r) return r.error();
  return static_cast<std::uint32_t>(r.value());
}

Result<std::uint64_t> pci_config_write(std::uint64_t address, std::uint32_t value) {
  return kernel_result(syscall3(abi::SYS_PCI_CONFIG, address, value, 1));
}

// Empty input succeeds without a system call. After an error, earlier parts may already be
// written, and the caller is not told how many bytes went out.
Result<void> write_all(std::uint64_t fd, Bytes bytes) {
  while (!bytes.empty()) {
    Result<std::uint64_t> written = write(fd, bytes);
    if (!written) return written.error();
    // Zero progress must end the loop, or it would repeat the same write forever.
    if (written.value() == 0) return Errno(abi::ERR_IO);
    // A kernel that claims more than was asked has written everything.
    std::uint64_t count = written.value() < bytes.size() ? written.value() : bytes.size();
    // Drops what was written: with 10 bytes and a count of 4, the next round offers the last 6.
    bytes = bytes.from(count);
  }
  return ok;
}

// `value` is the magnitude; the sign comes separately. The 21 bytes hold the 20 digits of the
// largest 64-bit number plus a minus sign. Digits are stored from the end: 305 with `negative`
// fills indices 20, 19, 18 and then 17 with the sign, giving "-305". The view has no terminating
// zero and lives only as long as `buffer`.
std::string_view format_decimal(std::uint64_t value, bool negative, char (&buffer)[21]) {
  std::size_t at = sizeof buffer;
  // Testing at the bottom makes 0 print as "0" instead of nothing.
  do {
    buffer[--at] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  if (negative) buffer[--at] = '-';
  return std::string_view(buffer + at, sizeof buffer - at);
}

std::string_view format_hex(std::uint64_t value, unsigned digits, char (&buffer)[17]) {
  constexpr char DIGITS[] = "0123456789abcdef";
  // Sixteen digits cover 64 bits; the cap also keeps padding from running past the front of the
  // buffer.
  if (digits > 16) digits = 16;
  std::size_t at = sizeof buffer;
  unsigned produced = 0;
  do {
    buffer[--at] = DIGITS[value & 0xf];
    value >>= 4;
    ++produced;
  } while (value != 0 || produced < digits);
  return std::string_view(buffer + at, sizeof buffer - at);
}

}  // namespace tessel
