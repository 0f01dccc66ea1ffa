// The contents the tests give disk images: a byte of every offset that differs from sector
// to sector and from one seed to the next, so that a sector read from the wrong place or a
// stale write shows. Shared by the host side, which makes and checks the images, and the
// guest clients.
#pragma once

#include <cstdint>

namespace corvask_test {

constexpr std::uint64_t SECTOR = 512;

constexpr std::uint8_t pattern_byte(std::uint64_t offset, std::uint8_t seed) {
  std::uint64_t sector = offset / SECTOR;
  return static_cast<std::uint8_t>(offset * 7 + sector * 13 + (sector >> 8) * 29 + seed * 101 + 1);
}

}  // namespace corvask_test
