/*
 * Maps between the kernel's register structure and the debugger's packed byte layout. One table
 * gives each register's field and wire size, and encoding and decoding both walk it, so its order
 * is the register numbering and the two directions cannot drift apart. Whole-set decoding reuses
 * the single-register decoder on a copy.
 */
#include "gdb_registers.hpp"

#include <cstdint>

namespace debug {

namespace {

// The field is a pointer to member, so one loop can reach any register; size is its width on the
// wire, not in the structure.
struct Slot {
  unsigned long long user_regs_struct::*field;
  std::size_t size;
};

// In the debugger's numbering.
const Slot SLOTS[GDB_REGISTER_COUNT] = {
    {&user_regs_struct::rax, 8}, {&user_regs_struct::rbx, 8}, {&user_regs_struct::rcx, 8},
    {&user_regs_struct::rdx, 8}, {&user_regs_struct::rsi, 8}, {&user_regs_struct::rdi, 8},
    {&user_regs_struct::rbp, 8}, {&user_regs_struct::rsp, 8}, {&user_regs_struct::r8, 8},
    {&user_regs_struct::r9, 8},  {&user_regs_struct::r10, 8}, {&user_regs_struct::r11, 8},
    {&user_regs_struct::r12, 8}, {&user_regs_struct::r13, 8}, {&user_regs_struct::r14, 8},
    {&user_regs_struct::r15, 8}, {&user_regs_struct::rip, 8}, {&user_regs_struct::eflags, 4},
    {&user_regs_struct::cs, 4},  {&user_regs_struct::ss, 4},  {&user_regs_struct::ds, 4},
    {&user_regs_struct::es, 4},  {&user_regs_struct::fs, 4},  {&user_regs_struct::gs, 4},
};

// Only the low SIZE bytes are sent: eflags 0x246 with size 4 gives 46 02 00 00.
void append_little_endian(std::string& out, std::uint64_t value, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) out.push_back(static_cast<char>(value >> (8 * i)));
}

std::uint64_t read_little_endian(std::string_view bytes) {
  std::uint64_t value = 0;
  // Goes from the last byte, the most significant, down to the first; testing before the decrement
  // lets the unsigned index stop at zero.
  for (std::size_t i = bytes.size(); i-- > 0;)
    value = value << 8 | static_cast<std::uint8_t>(bytes[i]);
  return value;
}

}  // namespace

std::string encode_registers(const user_regs_struct& regs) {
  std::string out;
  out.reserve(GDB_REGISTER_BYTES);
  for (const Slot& slot : SLOTS) append_little_endian(out, regs.*slot.field, slot.size);
  return out;
}

std::optional<std::string> encode_register(const user_regs_struct& regs, std::size_t number) {
  if (number >= GDB_REGISTER_COUNT) return std::nullopt;
  std::string out;
  append_little_endian(out, regs.*SLOTS[number].field, SLOTS[number].size);
  return out;
}

bool decode_registers(std::string_view bytes, user_regs_struct& regs) {
  // With the total fixed at 17 * 8 + 7 * 4 = 164 bytes, each slice below lies inside BYTES; rip,
  // number 16, starts at 128.
  if (bytes.size() != GDB_REGISTER_BYTES) return false;
  // Work on a copy so that a failure leaves the caller's registers as they were. Fields outside
  // the table keep their values.
  user_regs_struct updated = regs;
  std::size_t at = 0;
  for (std::size_t number = 0; number < GDB_REGISTER_COUNT; ++number) {
    if (!decode_register(number, bytes.substr(at, SLOTS[number].size), updated)) return false;
    at += SLOTS[number].size;
  }
  regs = updated;
  return true;
}

bool decode_register(std::size_t number, std::string_view bytes, user_regs_struct& regs) {
  if (number >= GDB_REGISTER_COUNT || bytes.size() != SLOTS[number].size) return false;
  std::uint64_t value = read_little_endian(bytes);
  // The 4-byte ones are zero-extended: the host keeps nothing in their upper halves.
  regs.*SLOTS[number].field = value;
  return true;
}

}  // namespace debug
