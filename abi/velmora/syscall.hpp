// The raw `syscall` instruction, once for both runtime libraries (the daemons'
// runtime and the C library), which wrap it in their own typed calls and error
// conventions. Header-only and freestanding: nothing but <cstdint>.
//
// The number goes in rax and up to six arguments in rdi, rsi, rdx, r10, r8 and r9,
// each a 64-bit word; the kernel returns a signed 64-bit result in rax, a negated
// error number on failure. Words are signed like the result (the C library's long),
// so an int argument widens with its sign. The instruction itself clobbers rcx and
// r11; "memory" because the kernel reads and writes what the arguments point to.
#pragma once

#include <cstdint>

// Not in velmora::abi: the call numbers there would find these by argument-dependent
// lookup and make a library's own wrappers of the same name ambiguous.
namespace velmora::raw {

inline std::int64_t syscall0(std::int64_t number) {
  std::int64_t result;
  asm volatile("syscall" : "=a"(result) : "a"(number) : "rcx", "r11", "memory");
  return result;
}

inline std::int64_t syscall1(std::int64_t number, std::int64_t a1) {
  std::int64_t result;
  asm volatile("syscall" : "=a"(result) : "a"(number), "D"(a1) : "rcx", "r11", "memory");
  return result;
}

inline std::int64_t syscall2(std::int64_t number, std::int64_t a1, std::int64_t a2) {
  std::int64_t result;
  asm volatile("syscall" : "=a"(result) : "a"(number), "D"(a1), "S"(a2) : "rcx", "r11", "memory");
  return result;
}

inline std::int64_t syscall3(std::int64_t number, std::int64_t a1, std::int64_t a2,
                             std::int64_t a3) {
  std::int64_t result;
  asm volatile("syscall"
               : "=a"(result)
               : "a"(number), "D"(a1), "S"(a2), "d"(a3)
               : "rcx", "r11", "memory");
  return result;
}

// r10, r8 and r9 have no constraint letter of their own: register variables bind them.
inline std::int64_t syscall4(std::int64_t number, std::int64_t a1, std::int64_t a2, std::int64_t a3,
                             std::int64_t a4) {
  std::int64_t result;
  register std::int64_t r10 asm("r10") = a4;
  asm volatile("syscall"
               : "=a"(result)
               : "a"(number), "D"(a1), "S"(a2), "d"(a3), "r"(r10)
               : "rcx", "r11", "memory");
  return result;
}

inline std::int64_t syscall5(std::int64_t number, std::int64_t a1, std::int64_t a2, std::int64_t a3,
                             std::int64_t a4, std::int64_t a5) {
  std::int64_t result;
  register std::int64_t r10 asm("r10") = a4;
  register std::int64_t r8 asm("r8") = a5;
  asm volatile("syscall"
               : "=a"(result)
               : "a"(number), "D"(a1), "S"(a2), "d"(a3), "r"(r10), "r"(r8)
               : "rcx", "r11", "memory");
  return result;
}

inline std::int64_t syscall6(std::int64_t number, std::int64_t a1, std::int64_t a2, std::int64_t a3,
                             std::int64_t a4, std::int64_t a5, std::int64_t a6) {
  std::int64_t result;
  register std::int64_t r10 asm("r10") = a4;
  register std::int64_t r8 asm("r8") = a5;
  register std::int64_t r9 asm("r9") = a6;
  asm volatile("syscall"
               : "=a"(result)
               : "a"(number), "D"(a1), "S"(a2), "d"(a3), "r"(r10), "r"(r8), "r"(r9)
               : "rcx", "r11", "memory");
  return result;
}

}  // namespace velmora::raw
