#include "port_io.hpp"

#include <algorithm>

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

constexpr std::uint64_t RFLAGS_DIRECTION = 1u << 10;

// A register as the kernel's register block holds it.
using Register = decltype(user_regs_struct::rdi);

// The register the string instruction addresses memory with.
Register& address_register(const PortInstruction& insn, user_regs_struct& regs) {
  return insn.kind == PortInstruction::Ins ? regs.rdi : regs.rsi;
}
std::uint64_t address_register(const PortInstruction& insn, const user_regs_struct& regs) {
  return insn.kind == PortInstruction::Ins ? regs.rdi : regs.rsi;
}

std::uint64_t address_mask(const PortInstruction& insn) {
  return insn.address32 ? 0xFFFFFFFFull : ~0ull;
}

std::uint64_t elements_left(const PortInstruction& insn, const user_regs_struct& regs) {
  if (!insn.repeat) return 1;
  return regs.rcx & address_mask(insn);
}

std::uint64_t segment_base(const PortInstruction& insn, const user_regs_struct& regs) {
  if (insn.kind == PortInstruction::Ins) return 0;
  switch (insn.segment) {
    case PortInstruction::Fs:
      return regs.fs_base;
    case PortInstruction::Gs:
      return regs.gs_base;
    default:
      return 0;
  }
}

}  // namespace

std::optional<PortInstruction> decode_port_io(const std::uint8_t* code, std::size_t size) {
  if (size > MAX_INSTRUCTION) size = MAX_INSTRUCTION;
  std::size_t i = 0;
  PortInstruction insn{};
  bool operand16 = false;
  // A REX byte counts only right before the opcode, but none of these has a
  // 64-bit form, so REX changes nothing wherever it stands. Of several segment
  // prefixes the last one counts.
  while (i < size && (is_legacy_prefix(code[i]) || is_rex(code[i]))) {
    switch (code[i]) {
      case 0x66:
        operand16 = true;
        break;
      case 0x67:
        insn.address32 = true;
        break;
      case 0xF2:
      case 0xF3:
        insn.repeat = true;
        break;
      case 0x64:
        insn.segment = PortInstruction::Fs;
        break;
      case 0x65:
        insn.segment = PortInstruction::Gs;
        break;
      case 0x2E:
      case 0x36:
      case 0x3E:
      case 0x26:
        insn.segment = PortInstruction::Flat;
        break;
      default:
        break;
    }
    ++i;
  }
  if (i >= size) return std::nullopt;
  std::uint8_t opcode = code[i++];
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
      insn.kind = opcode < 0x6E ? PortInstruction::Ins : PortInstruction::Outs;
      insn.size = (opcode & 1) ? wide : 1;
      insn.port_in_dx = true;
      break;
    default:
      return std::nullopt;
  }
  // The plain forms take no rep and address no memory.
  if (!insn.is_string()) {
    insn.repeat = insn.address32 = false;
    insn.segment = PortInstruction::Flat;
  }
  insn.length = static_cast<std::uint8_t>(i);
  for (std::size_t k = 0; k < i; ++k) insn.code[k] = code[k];
  return insn;
}

StringStep plan_string_step(const PortInstruction& insn, const user_regs_struct& regs,
                            std::uint64_t max_bytes) {
  StringStep step;
  step.down = (regs.eflags & RFLAGS_DIRECTION) != 0;
  std::uint64_t size = insn.size;
  std::uint64_t mask = address_mask(insn);
  std::uint64_t offset = address_register(insn, regs) & mask;
  std::uint64_t left = elements_left(insn, regs);
  std::uint64_t low = offset;
  if (left > 0) {
    // Elements that fit before the offset wraps: from the offset down to 0, or up to
    // the top of the address size (mask + 1 bytes, counted without overflowing).
    std::uint64_t room = step.down ? offset / size + 1
                                   : (mask - offset) / size + ((mask - offset) % size == size - 1);
    step.count = std::max<std::uint64_t>(1, std::min({left, max_bytes / size, room}));
    if (step.down) low = offset - (step.count - 1) * size;
  }
  step.low = segment_base(insn, regs) + (low & mask);
  return step;
}

void finish_string_step(const PortInstruction& insn, const StringStep& step,
                        user_regs_struct& regs) {
  std::uint64_t mask = address_mask(insn);
  std::uint64_t left = elements_left(insn, regs) - step.count;
  if (step.count > 0) {
    Register& address = address_register(insn, regs);
    std::uint64_t moved = step.count * insn.size;
    // A 32-bit register write clears the upper half, as everywhere in 64-bit mode.
    address = (step.down ? address - moved : address + moved) & mask;
    if (insn.repeat) regs.rcx = left & mask;
  }
  if (left == 0) regs.rip += insn.length;
}

}  // namespace trap
