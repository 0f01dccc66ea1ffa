// A guest thread's registers in the order and sizes the debugger's default
// "i386:x86-64" layout gives them: rax, rbx, rcx, rdx, rsi, rdi, rbp, rsp, r8-r15
// and rip of 8 bytes, then eflags, cs, ss, ds, es, fs and gs of 4 bytes, each
// little-endian. The floating-point and vector registers that follow in that
// layout are left out, which the debugger shows as unavailable.
#pragma once

#include <sys/user.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace debug {

// How many registers the layout above has, and the bytes of all of them.
constexpr std::size_t GDB_REGISTER_COUNT = 24;
constexpr std::size_t GDB_REGISTER_BYTES = 17 * 8 + 7 * 4;
// The number the debugger knows the instruction pointer by.
constexpr std::size_t GDB_RIP_REGISTER = 16;

// The raw bytes of every register (not yet hex).
std::string encode_registers(const user_regs_struct& regs);
// Register NUMBER's raw bytes; none when there is no such register.
std::optional<std::string> encode_register(const user_regs_struct& regs, std::size_t number);
// Stores the raw bytes of every register; false when BYTES has the wrong size.
bool decode_registers(std::string_view bytes, user_regs_struct& regs);
// Stores register NUMBER; false when there is none or BYTES has the wrong size.
bool decode_register(std::size_t number, std::string_view bytes, user_regs_struct& regs);

}  // namespace debug
