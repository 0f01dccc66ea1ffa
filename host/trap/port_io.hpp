// Decoding of the x86 port I/O instructions a guest traps on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace trap {

struct PortInstruction {
  enum Kind { In, Out, String } kind;
  std::uint8_t size = 1;    // bytes moved: 1, 2 or 4
  bool port_in_dx = false;  // otherwise the immediate port
  std::uint8_t immediate = 0;
  std::uint8_t length = 0;     // instruction length in bytes
  std::uint8_t code[15] = {};  // the bytes it was decoded from
};

// Decodes the instruction in CODE (up to 15 bytes) if it is `in`, `out`,
// `ins` or `outs`, with any legacy prefixes and a REX prefix before it.
std::optional<PortInstruction> decode_port_io(const std::uint8_t* code, std::size_t size);

}  // namespace trap
