#include "trap/port_io.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

using trap::PortInstruction;

struct Case {
  std::vector<std::uint8_t> code;
  PortInstruction::Kind kind;
  std::uint8_t size;
  bool dx;
  std::uint8_t immediate;
  std::uint8_t length;
};

TEST(PortIoTest, DecodesEveryForm) {
  const Case cases[] = {
      {{0xEC}, PortInstruction::In, 1, true, 0, 1},                  // in al, dx
      {{0x66, 0xED}, PortInstruction::In, 2, true, 0, 2},            // in ax, dx
      {{0xED}, PortInstruction::In, 4, true, 0, 1},                  // in eax, dx
      {{0xE4, 0x60}, PortInstruction::In, 1, false, 0x60, 2},        // in al, 0x60
      {{0x66, 0xE5, 0x70}, PortInstruction::In, 2, false, 0x70, 3},  // in ax, 0x70
      {{0xEE}, PortInstruction::Out, 1, true, 0, 1},                 // out dx, al
      {{0x66, 0xEF}, PortInstruction::Out, 2, true, 0, 2},           // out dx, ax
      {{0xE7, 0x80}, PortInstruction::Out, 4, false, 0x80, 2},       // out 0x80, eax
      {{0x48, 0xED}, PortInstruction::In, 4, true, 0, 2},            // REX.W changes nothing
      {{0x66, 0x41, 0xEF}, PortInstruction::Out, 2, true, 0, 3},     // prefix then REX
      {{0x3E, 0x66, 0xEC}, PortInstruction::In, 1, true, 0, 3},      // segment prefix
      {{0x41, 0x66, 0xEC}, PortInstruction::In, 1, true, 0, 3},      // REX before a prefix
      {{0xF3, 0x6D}, PortInstruction::String, 4, true, 0, 2},        // rep insd
      {{0x6E}, PortInstruction::String, 1, true, 0, 1},              // outsb
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.code));
    auto insn = trap::decode_port_io(c.code.data(), c.code.size());
    ASSERT_TRUE(insn);
    EXPECT_EQ(insn->kind, c.kind);
    EXPECT_EQ(insn->size, c.size);
    EXPECT_EQ(insn->port_in_dx, c.dx);
    EXPECT_EQ(insn->immediate, c.immediate);
    EXPECT_EQ(insn->length, c.length);
  }
}

TEST(PortIoTest, RejectsOtherAndCutInstructions) {
  const std::vector<std::uint8_t> cases[] = {
      {0x0F, 0x05},        // syscall
      {0x89, 0xC0},        // mov eax, eax
      {0xE4},              // in al, imm8 without its immediate
      {0x66},              // a prefix alone
      {},
  };
  for (const auto& code : cases) {
    SCOPED_TRACE(testing::PrintToString(code));
    EXPECT_FALSE(trap::decode_port_io(code.data(), code.size()));
  }
}

}  // namespace
