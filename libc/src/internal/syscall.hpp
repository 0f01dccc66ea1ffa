// Raw kernel calls and the error convention of every libc wrapper.
//
// A call (velmora/syscall.hpp) takes its number and up to six argument words and
// returns a signed 64-bit result, a negated error number on failure.
//
// Error helpers:
//   fail(raw)        raw is a negative kernel result: errno = -raw, returns -1.
//   fail_with(e)     a library-made error: errno = e, returns -1.
//   result(raw)      raw unchanged when it is not negative, else fail(raw).
//   fail_null(raw) / fail_null_with(e)   as above for functions returning pointers.
#pragma once

#include <errno.h>

#include "velmora/abi.hpp"
#include "velmora/syscall.hpp"

namespace libc {

namespace abi = velmora::abi;

// The raw calls, shared with the daemons' runtime; their words are libc's longs.
using namespace velmora::raw;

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
