// Reads "disk:0" from the start in 4096-byte reads until BYTES (the first argument) have
// come; status 0 when exactly that many did. Each MiB read is told on standard error, as
// "\rdisk_read: N/M MiB", since a full run takes minutes.
#include "entry.hpp"
#include "syscall.hpp"

namespace {

constexpr std::uint64_t MIB = 1 << 20;

// Appends N in decimal at AT; the position after it.
char* put_number(char* at, std::uint64_t n) {
  char digits[20];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n);
  while (count) *at++ = digits[--count];
  return at;
}

void report(std::uint64_t done, std::uint64_t wanted) {
  char line[64];
  char* at = line;
  for (char c : {'\r', 'd', 'i', 's', 'k', '_', 'r', 'e', 'a', 'd', ':', ' '}) *at++ = c;
  at = put_number(at, done / MIB);
  *at++ = '/';
  at = put_number(at, wanted / MIB);
  for (char c : {' ', 'M', 'i', 'B'}) *at++ = c;
  if (done >= wanted) *at++ = '\n';
  (void)tessel::write(2, tessel::Bytes(reinterpret_cast<const std::uint8_t*>(line),
                                       static_cast<std::size_t>(at - line)));
}

}  // namespace

int main() {
  using namespace tessel;
  std::uint64_t wanted = 0;
  for (char c : argument(1)) wanted = wanted * 10 + static_cast<std::uint64_t>(c - '0');
  Result<std::uint64_t> fd = open("disk:0", velmora::abi::OPEN_RDWR);
  if (!fd.is_ok()) return 1;
  static std::uint8_t buffer[4096];
  std::uint64_t total = 0;
  while (total < wanted) {
    Result<std::uint64_t> got = read(fd.value(), MutBytes(buffer, sizeof buffer));
    if (!got.is_ok()) return 2;
    if (got.value() == 0) break;
    total += got.value();
    if (wanted >= MIB && total % MIB == 0) report(total, wanted);
  }
  return total == wanted ? 0 : 3;
}
