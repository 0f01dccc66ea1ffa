// Copies standard input to standard output, says "done" on standard error and ends with
// status 7: what the test runner's stream handling is checked with.
#include <cstdint>

#include "syscall.hpp"

using namespace tessel;

int main() {
  std::uint8_t buffer[512];
  for (;;) {
    Result<std::uint64_t> got = read(0, buffer);
    if (!got || got.value() == 0) break;
    if (!write_all(1, Bytes(buffer, got.value()))) return 1;
  }
  (void)FdWriter(2).print("done\n");
  return 7;
}
