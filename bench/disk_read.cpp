// Reads "disk:0" from the start in 4096-byte reads until BYTES (the first argument) have
// come; status 0 when exactly that many did.
#include "entry.hpp"
#include "syscall.hpp"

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
  }
  return total == wanted ? 0 : 3;
}
