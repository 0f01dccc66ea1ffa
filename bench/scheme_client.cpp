// Reads N times from the "bench" scheme, N given as the first argument.
#include "entry.hpp"
#include "syscall.hpp"

int main() {
  using namespace tessel;
  std::uint64_t count = 0;
  for (char c : argument(1)) count = count * 10 + static_cast<std::uint64_t>(c - '0');
  Result<std::uint64_t> fd = open("bench:x", velmora::abi::OPEN_RDWR);
  if (!fd.is_ok()) return 1;
  std::uint8_t buffer[8];
  for (std::uint64_t i = 0; i < count; ++i)
    if (!read(fd.value(), MutBytes(buffer, sizeof buffer)).is_ok()) return 2;
  return 0;
}
