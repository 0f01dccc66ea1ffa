// Long-scan loops on 32-byte vectors, for processors that have them (AVX2, and an
// operating system that saves their registers). The callers handle the first bytes
// with 16-byte vectors until they reach a 64-byte boundary, and hand the rest of a
// long scan to these when `wide::available()` says so.
//
// Like the 16-byte loops, these read whole aligned blocks (here 128 bytes), which never
// cross a page, so they fault nowhere a byte loop would not.
#pragma once

#include <stddef.h>

namespace libc::wide {

bool available();

// The first NUL at or after `block`, which is 64-byte aligned.
const unsigned char* find_nul(const unsigned char* block);

// The first byte at or after `block` (64-byte aligned) that is `c` or NUL.
const unsigned char* find_byte_or_nul(const unsigned char* block, unsigned char c);

// The first `c` among the `left` bytes from `block` (64-byte aligned), or null.
const unsigned char* find_byte(const unsigned char* block, unsigned char c, size_t left);

// True when the 64 bytes at `chunk` hold no NUL and no position where `first` is
// followed by `second`; see strstr.
bool no_pair_and_no_nul(const unsigned char* chunk, unsigned char first, unsigned char second);

}  // namespace libc::wide
