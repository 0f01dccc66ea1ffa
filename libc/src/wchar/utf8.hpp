// UTF-8, the multibyte encoding of the only locale: one decoder and one encoder that
// every conversion function uses.
#pragma once

#include <stddef.h>
#include <wchar.h>

namespace libc::utf8 {

constexpr size_t kInvalid = static_cast<size_t>(-1);
constexpr size_t kIncomplete = static_cast<size_t>(-2);
constexpr size_t kMaxBytes = 4;

// Takes bytes from s (at most n) into the character that `state` holds so far. A
// complete character goes to *out, and the answer is the number of bytes taken from s;
// kIncomplete when all n were taken without completing it (the state keeps them);
// kInvalid with errno EILSEQ when the bytes cannot be UTF-8 (the state is reset).
size_t decode(const unsigned char* s, size_t n, mbstate_t* state, wchar_t* out);

// Writes the encoding of c into out (kMaxBytes of room): its length, or 0 with errno
// EILSEQ when c is not a Unicode scalar value.
size_t encode(wchar_t c, char* out);

}  // namespace libc::utf8
