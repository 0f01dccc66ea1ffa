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
      {{0xF3, 0x6D}, PortInstruction::Ins, 4, true, 0, 2},           // rep insd
      {{0x6E}, PortInstruction::Outs, 1, true, 0, 1},                // outsb
      {{0x66, 0xF3, 0x6D}, PortInstruction::Ins, 2, true, 0, 3},     // rep insw
      {{0xF3, 0x66, 0x6F}, PortInstruction::Outs, 2, true, 0, 3},    // rep outsw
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
      {0x0F, 0x05},  // syscall
      {0x89, 0xC0},  // mov eax, eax
      {0xE4},        // in al, imm8 without its immediate
      {0x66},        // a prefix alone
      {},
  };
  for (const auto& code : cases) {
    SCOPED_TRACE(testing::PrintToString(code));
    EXPECT_FALSE(trap::decode_port_io(code.data(), code.size()));
  }
}

// The prefixes that matter to the string forms only.
TEST(PortIoTest, StringPrefixes) {
  struct Prefixed {
    std::vector<std::uint8_t> code;
    bool repeat;
    bool address32;
    PortInstruction::Segment segment;
  };
  const Prefixed cases[] = {
      {{0x6C}, false, false, PortInstruction::Flat},
      {{0xF3, 0x6C}, true, false, PortInstruction::Flat},
      {{0xF2, 0x6C}, true, false, PortInstruction::Flat},  // repne moves as rep does
      {{0x67, 0xF3, 0x6D}, true, true, PortInstruction::Flat},
      {{0x64, 0x6E}, false, false, PortInstruction::Fs},
      {{0x65, 0xF3, 0x66, 0x6F}, true, false, PortInstruction::Gs},
      {{0x64, 0x3E, 0x6E}, false, false, PortInstruction::Flat},  // the last one counts
      {{0x2E, 0x65, 0x6E}, false, false, PortInstruction::Gs},
      // in and out ignore them all.
      {{0xF3, 0x67, 0x64, 0xEC}, false, false, PortInstruction::Flat},
  };
  for (const Prefixed& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.code));
    auto insn = trap::decode_port_io(c.code.data(), c.code.size());
    ASSERT_TRUE(insn);
    EXPECT_EQ(insn->repeat, c.repeat);
    EXPECT_EQ(insn->address32, c.address32);
    EXPECT_EQ(insn->segment, c.segment);
    EXPECT_EQ(insn->length, c.code.size());
  }
}

PortInstruction decoded(std::vector<std::uint8_t> code) {
  auto insn = trap::decode_port_io(code.data(), code.size());
  EXPECT_TRUE(insn);
  return insn.value_or(PortInstruction{});
}

constexpr std::uint64_t DIRECTION = 1u << 10;

// One trap's share of a string instruction, and the registers it leaves.
TEST(PortIoTest, StringSteps) {
  struct Step {
    const char* what;
    std::vector<std::uint8_t> code;
    std::uint64_t rcx, rdi, rsi, flags, fs_base;
    std::uint64_t max_bytes;
    // The step,
    std::uint64_t count, low;
    // and the registers after it.
    std::uint64_t rcx_after, rdi_after, rsi_after;
    bool done;  // rip past the instruction
  };
  const std::uint64_t K64 = 64 * 1024;
  // One case a row:
  //   what, code, rcx, rdi, rsi, flags, fs_base, max_bytes,
  //   count, low, rcx_after, rdi_after, rsi_after, done
  // clang-format off
  const Step steps[] = {
      {"rep insw of a sector", {0x66, 0xF3, 0x6D}, 256, 0x5000, 7, 0, 0, K64,
       256, 0x5000, 0, 0x5200, 7, true},
      {"insb without rep keeps rcx", {0x6C}, 9, 0x5000, 7, 0, 0, K64,
       1, 0x5000, 9, 0x5001, 7, true},
      {"rep with rcx 0 moves nothing", {0xF3, 0x6C}, 0, 0x5000, 7, 0, 0, K64,
       0, 0x5000, 0, 0x5000, 7, true},
      {"going down", {0x66, 0xF3, 0x6D}, 4, 0x5006, 0, DIRECTION, 0, K64,
       4, 0x5000, 0, 0x4FFE, 0, true},
      {"more than one trap moves", {0xF3, 0x6D}, 40000, 0x10000, 0, 0, 0, K64,
       16384, 0x10000, 40000 - 16384, 0x20000, 0, false},
      {"the last part", {0xF3, 0x6D}, 100, 0x10000, 0, 0, 0, 64,
       16, 0x10000, 84, 0x10040, 0, false},
      {"0x67 counts with ecx", {0x67, 0xF3, 0x6C}, 0xAB00000003, 0xCD00001000, 0, 0, 0, K64,
       3, 0x1000, 0, 0x1003, 0, true},
      {"0x67 with ecx 0 moves nothing", {0x67, 0xF3, 0x6C}, 0x100000000, 0x1000, 0, 0, 0, K64,
       0, 0x1000, 0x100000000, 0x1000, 0, true},
      {"0x67 stops at the wrap", {0x67, 0x66, 0xF3, 0x6D}, 8, 0xFFFFFFFC, 0, 0, 0, K64,
       2, 0xFFFFFFFC, 6, 0, 0, false},
      {"0x67 going down stops at 0", {0x67, 0xF3, 0x6C}, 8, 2, 0, DIRECTION, 0, K64,
       3, 0, 5, 0xFFFFFFFF, 0, false},
      {"outs reads through rsi", {0xF3, 0x6E}, 3, 0x9, 0x7000, 0, 0, K64,
       3, 0x7000, 0, 0x9, 0x7003, true},
      {"outs with fs", {0x64, 0xF3, 0x66, 0x6F}, 2, 0, 0x10, 0, 0x40000, K64,
       2, 0x40010, 0, 0, 0x14, true},
      {"ins takes no segment", {0x64, 0xF3, 0x6C}, 2, 0x10, 0, 0, 0x40000, K64,
       2, 0x10, 0, 0x12, 0, true},
  };
  // clang-format on
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    PortInstruction insn = decoded(s.code);
    user_regs_struct regs{};
    regs.rcx = s.rcx;
    regs.rdi = s.rdi;
    regs.rsi = s.rsi;
    regs.eflags = s.flags;
    regs.fs_base = s.fs_base;
    regs.rip = 0x401000;
    trap::StringStep step = trap::plan_string_step(insn, regs, s.max_bytes);
    EXPECT_EQ(step.count, s.count);
    EXPECT_EQ(step.low, s.low);
    trap::finish_string_step(insn, step, regs);
    EXPECT_EQ(regs.rcx, s.rcx_after);
    EXPECT_EQ(regs.rdi, s.rdi_after);
    EXPECT_EQ(regs.rsi, s.rsi_after);
    EXPECT_EQ(regs.rip, s.done ? 0x401000 + s.code.size() : 0x401000);
  }
}

}  // namespace
