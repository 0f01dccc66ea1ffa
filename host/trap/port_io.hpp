// Decoding of the x86 port I/O instructions a guest traps on, and the register
// arithmetic of the string forms.
#pragma once

#include <sys/user.h>

#include <cstddef>
#include <cstdint>
#include <optional>

namespace trap {

struct PortInstruction {
  // Ins and Outs are the string forms: ins stores at [rdi], outs loads from [rsi].
  enum Kind { In, Out, Ins, Outs } kind;
  std::uint8_t size = 1;    // bytes moved per element: 1, 2 or 4
  bool port_in_dx = false;  // otherwise the immediate port
  std::uint8_t immediate = 0;
  bool repeat = false;     // rep (F3) or repne (F2): rcx elements
  bool address32 = false;  // 0x67: ecx, edi and esi instead of the full registers
  // The base of the segment outs reads from; ins always writes through ES (base 0).
  enum Segment { Flat, Fs, Gs } segment = Flat;
  std::uint8_t length = 0;     // instruction length in bytes
  std::uint8_t code[15] = {};  // the bytes it was decoded from

  bool is_string() const { return kind == Ins || kind == Outs; }
};

// Decodes the instruction in CODE (up to 15 bytes) if it is `in`, `out`,
// `ins` or `outs`, with any legacy prefixes and a REX prefix before it.
std::optional<PortInstruction> decode_port_io(const std::uint8_t* code, std::size_t size);

// The part of a string instruction one trap carries out, as the CPU would
// before an interruption: `count` elements whose memory is the contiguous
// block [low, low + count * size) (with no element, low is where the next one
// would be). Going down (DF set), the first element is the one at the top of the
// block.
struct StringStep {
  std::uint64_t count = 0;
  std::uint64_t low = 0;
  bool down = false;
};

// The step for the instruction stopped at with REGS, moving at most
// MAX_BYTES (at least one element while any are left). A step never wraps
// the address around the top of its address size, so its block is contiguous.
StringStep plan_string_step(const PortInstruction& insn, const user_regs_struct& regs,
                            std::uint64_t max_bytes);

// Updates REGS as the CPU leaves them once STEP is done: rdi or rsi moved by
// the elements done, rcx counted down under rep, and rip past the instruction
// once no element is left (otherwise it stays, and the guest traps again).
void finish_string_step(const PortInstruction& insn, const StringStep& step,
                        user_regs_struct& regs);

}  // namespace trap
