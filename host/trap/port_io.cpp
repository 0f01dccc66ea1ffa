#include "port_io.hpp"

namespace trap {

namespace {

constexpr std::size_t MAX_INSTRUCTION = 15;

bool is_legacy_prefix(std::uint8_t b) {
  switch (b) {
    case 0x66:
    case 0x67:
    case 0xF2:
    case 0xF3:
    case 0xF0:
    case 0x2E:
    case 0x36:
    case 0x3E:
    case 0x26:
    case 0x64:
    case 0x65:
      return true;
    default:
      return false;
  }
}

bool is_rex(std::uint8_t b) {
  return (b & 0xF0) == 0x40;
}

}  // namespace

std::optional<PortInstruction> decode_port_io(const std::uint8_t* code, std::size_t size) {
  if (size > MAX_INSTRUCTION) size = MAX_INSTRUCTION;
  std::size_t i = 0;
  bool operand16 = false;
  // A REX byte counts only right before the opcode, but in and out have no
  // 64-bit form, so REX changes nothing wherever it stands.
  while (i < size && (is_legacy_prefix(code[i]) || is_rex(code[i]))) {
    if (code[i] == 0x66) operand16 = true;
    ++i;
  }
  if (i >= size) return std::nullopt;
  std::uint8_t opcode = code[i++];
  PortInstruction insn{};
  std::uint8_t wide = operand16 ? 2 : 4;
  switch (opcode) {
    case 0xE4:
    case 0xE5:
    case 0xE6:
    case 0xE7:
      if (i >= size) return std::nullopt;
      insn.kind = opcode < 0xE6 ? PortInstruction::In : PortInstruction::Out;
      insn.size = (opcode & 1) ? wide : 1;
      insn.immediate = code[i++];
      break;
    case 0xEC:
    case 0xED:
    case 0xEE:
    case 0xEF:
      insn.kind = opcode < 0xEE ? PortInstruction::In : PortInstruction::Out;
      insn.size = (opcode & 1) ? wide : 1;
      insn.port_in_dx = true;
      break;
    case 0x6C:
    case 0x6D:
    case 0x6E:
    case 0x6F:
      insn.kind = PortInstruction::String;
      insn.size = (opcode & 1) ? wide : 1;
      insn.port_in_dx = true;
      break;
    default:
      return std::nullopt;
  }
  insn.length = static_cast<std::uint8_t>(i);
  for (std::size_t k = 0; k < i; ++k) insn.code[k] = code[k];
  return insn;
}

}  // namespace trap
