// Registers in the debugger's default x86-64 order and sizes.
#include "debug/gdb_registers.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

// The bytes at OFFSET, SIZE of them, read back as a little-endian number.
std::uint64_t at(const std::string& bytes, std::size_t offset, std::size_t size) {
  // Each byte goes through uint8_t before it is widened. A plain char holding 0x88 may be
  // negative, and its sign bits would then fill the upper part of the result.
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < size; ++i)
    value |= static_cast<std::uint64_t>(static_cast<std::uint8_t>(bytes[offset + i])) << (8 * i);
  return value;
}

user_regs_struct sample() {
  // The registers set below all have different values, so a value put in another's slot shows up.
  // The rest stay zero.
  user_regs_struct regs{};
  regs.rax = 0x1122334455667788;
  regs.rbx = 2;
  regs.rsp = 0x7ffc0000fff0;
  regs.r8 = 8;
  regs.r15 = 15;
  regs.rip = 0x401000;
  regs.eflags = 0x246;
  regs.cs = 0x33;
  regs.ss = 0x2b;
  regs.gs = 0x7;
  regs.orig_rax = 0xdead;  // not part of the layout
  return regs;
}

TEST(GdbRegisters, LaysOutInTheDebuggersOrder) {
  std::string bytes = debug::encode_registers(sample());
  // Sixteen general registers of 8 bytes, rip with 8, then eflags and six segment registers of 4
  // each: 128 + 8 + 28 = 164 bytes.
  ASSERT_EQ(bytes.size(), 16u * 8 + 8 + 7 * 4);
  EXPECT_EQ(static_cast<std::uint8_t>(bytes[0]), 0x88);  // little-endian
  EXPECT_EQ(at(bytes, 0 * 8, 8), 0x1122334455667788u);   // rax
  EXPECT_EQ(at(bytes, 1 * 8, 8), 2u);                    // rbx
  // The stack pointer is number 7 here, a place it does not have in user_regs_struct, so a plain
  // copy of that struct would fail.
  EXPECT_EQ(at(bytes, 7 * 8, 8), 0x7ffc0000fff0u);       // rsp
  EXPECT_EQ(at(bytes, 8 * 8, 8), 8u);                    // r8
  EXPECT_EQ(at(bytes, 15 * 8, 8), 15u);                  // r15
  EXPECT_EQ(at(bytes, 16 * 8, 8), 0x401000u);            // rip
  EXPECT_EQ(at(bytes, 17 * 8, 4), 0x246u);               // eflags
  EXPECT_EQ(at(bytes, 17 * 8 + 4, 4), 0x33u);            // cs
  EXPECT_EQ(at(bytes, 17 * 8 + 8, 4), 0x2bu);            // ss
  // Offset 136 + 24 = 160, and its four bytes end at 164, the full size.
  EXPECT_EQ(at(bytes, 17 * 8 + 24, 4), 0x7u);            // gs, the last
}

TEST(GdbRegisters, OneRegisterByNumber) {
  user_regs_struct regs = sample();
  EXPECT_EQ(at(*debug::encode_register(regs, debug::GDB_RIP_REGISTER), 0, 8), 0x401000u);
  EXPECT_EQ(debug::encode_register(regs, 17)->size(), 4u);
  // The count is one past the highest number, so it is the first that must be refused.
  EXPECT_FALSE(debug::encode_register(regs, debug::GDB_REGISTER_COUNT));

  // The explicit length keeps the zero bytes in the value. Bytes 01 02 read as 0x0201 in
  // little-endian order.
  ASSERT_TRUE(debug::decode_register(2, std::string("\x01\x02\0\0\0\0\0\0", 8), regs));
  EXPECT_EQ(regs.rcx, 0x0201u);
  EXPECT_FALSE(debug::decode_register(2, std::string(4, '\0'), regs));  // wrong size
  EXPECT_FALSE(debug::decode_register(debug::GDB_REGISTER_COUNT, std::string(8, '\0'), regs));
}

TEST(GdbRegisters, WholeSetRoundTripsAndRejectsWrongSizes) {
  user_regs_struct original = sample();
  std::string bytes = debug::encode_registers(original);
  user_regs_struct back{};
  back.orig_rax = 0xdead;
  ASSERT_TRUE(debug::decode_registers(bytes, back));
  // Comparing the encodings checks every register in the layout at once.
  EXPECT_EQ(debug::encode_registers(back), bytes);
  EXPECT_EQ(back.rip, original.rip);
  EXPECT_EQ(back.eflags, original.eflags);

  user_regs_struct untouched = sample();
  // One byte short, 163 in place of 164. A refused set must leave the registers as they were.
  EXPECT_FALSE(debug::decode_registers(bytes.substr(1), untouched));
  EXPECT_EQ(untouched.rax, original.rax);
}

}  // namespace
