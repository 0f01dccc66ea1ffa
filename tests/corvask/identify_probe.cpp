// Asks one IDE drive for its IDENTIFY DEVICE block by itself, with no driver running, and
// prints words 27 to 46 (the model field) as hexadecimal and the sector count of words 60
// and 61, so that the host can tell what the driver should make of them:
//   identify_probe primary|secondary master|slave
// prints "model XXXX XXXX ... sectors N" and a newline; status 1 when the drive does not
// answer.
#include <cstdint>
#include <string_view>

#include "entry.hpp"
#include "io.hpp"
#include "syscall.hpp"

using namespace tessel;

namespace {

constexpr std::uint64_t LIMIT = 100000;

bool wait_for_data(std::uint16_t base) {
  for (std::uint64_t i = 0; i < LIMIT; ++i) {
    std::uint8_t status = inb(static_cast<std::uint16_t>(base + 7));
    if ((status & 0x80) != 0) continue;
    if ((status & 0x21) != 0) return false;
    if ((status & 0x08) != 0) return true;
  }
  return false;
}

}  // namespace

int main() {
  bool primary = argument(1) == "primary";
  bool slave = argument(2) == "slave";
  std::uint16_t base = primary ? 0x1F0 : 0x170;
  std::uint16_t control = primary ? 0x3F6 : 0x376;
  FdWriter out(1);
  if (!iopl()) return 1;
  outb(control, 2);
  outb(static_cast<std::uint16_t>(base + 6), slave ? 0xB0 : 0xA0);
  for (int i = 0; i < 4; ++i) (void)inb(control);
  outb(static_cast<std::uint16_t>(base + 7), 0xEC);
  if (!wait_for_data(base)) return 1;
  std::uint16_t words[256];
  for (std::uint16_t& word : words) word = inw(base);
  (void)out.print("model");
  for (int i = 27; i <= 46; ++i) (void)out.print(" ", Hex{words[i], 4});
  (void)out.print(" sectors ", std::uint64_t{words[60]} | (std::uint64_t{words[61]} << 16), "\n");
  return 0;
}
