// Raw kernel calls and the error convention of every libc wrapper.
//
// A call takes its number in rax and up to six arguments in rdi, rsi, rdx, r10, r8 and
// r9; the kernel returns a signed 64-bit result in rax, a negated error number on
// failure. The instruction itself clobbers rcx and r11.
//
// Error helpers:
//   fail(raw)        raw is a negative kernel result: errno = -raw, returns -1.
//   fail_with(e)     a library-made error: errno = e, returns -1.
//   result(raw)      raw unchanged when it is not negative, else fail(raw).
//   fail_null(raw) / fail_null_with(e)   as above for functions returning pointers.
#pragma once

#include <errno.h>

#include "velmora/abi.hpp"

namespace libc {

namespace abi = velmora::abi;

inline long syscall0(long n) {
  long ret;
  asm volatile("syscall" : "=a"(ret) : "a"(n) : "rcx", "r11", "memory");
  return ret;
}

inline long syscall1(long n, long a1) {
  long ret;
  asm volatile("syscall" : "=a"(ret) : "a"(n), "D"(a1) : "rcx", "r11", "memory");
  return ret;
}

inline long syscall2(long n, long a1, long a2) {
  long ret;
  asm volatile("syscall" : "=a"(ret) : "a"(n), "D"(a1), "S"(a2) : "rcx", "r11", "memory");
  return ret;
}

inline long syscall3(long n, long a1, long a2, long a3) {
  long ret;
  asm volatile("syscall" : "=a"(ret) : "a"(n), "D"(a1), "S"(a2), "d"(a3) : "rcx", "r11", "memory");
  return ret;
}

inline long syscall4(long n, long a1, long a2, long a3, long a4) {
  long ret;
  register long r10 asm("r10") = a4;
  asm volatile("syscall"
               : "=a"(ret)
               : "a"(n), "D"(a1), "S"(a2), "d"(a3), "r"(r10)
               : "rcx", "r11", "memory");
  return ret;
}

inline long syscall5(long n, long a1, long a2, long a3, long a4, long a5) {
  long ret;
  register long r10 asm("r10") = a4;
  register long r8 asm("r8") = a5;
  asm volatile("syscall"
               : "=a"(ret)
               : "a"(n), "D"(a1), "S"(a2), "d"(a3), "r"(r10), "r"(r8)
               : "rcx", "r11", "memory");
  return ret;
}

inline long syscall6(long n, long a1, long a2, long a3, long a4, long a5, long a6) {
  long ret;
  register long r10 asm("r10") = a4;
  register long r8 asm("r8") = a5;
  register long r9 asm("r9") = a6;
  asm volatile("syscall"
               : "=a"(ret)
               : "a"(n), "D"(a1), "S"(a2), "d"(a3), "r"(r10), "r"(r8), "r"(r9)
               : "rcx", "r11", "memory");
  return ret;
}

// Pointers and sizes travel in argument registers as plain words.
template <typename T>
inline long word(T* pointer) {
  return reinterpret_cast<long>(pointer);
}

inline int fail_with(int error) {
  errno = error;
  return -1;
}

inline int fail(long raw) {
  return fail_with(static_cast<int>(-raw));
}

inline long result(long raw) {
  return raw < 0 ? fail(raw) : raw;
}

inline void* fail_null_with(int error) {
  errno = error;
  return nullptr;
}

inline void* fail_null(long raw) {
  return fail_null_with(static_cast<int>(-raw));
}

}  // namespace libc
