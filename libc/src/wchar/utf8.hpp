// UTF-8, the multibyte encoding of the only locale: one decoder and one encoder that
// every conversion function uses.
#pragma once

#include <errno.h>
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
// EILSEQ when c is not a Unicode scalar value. Inline, so that the formatting engine,
// which is also built for the host, shares it without the decoder's state layout.
inline size_t encode(wchar_t c, char* out) {
  auto v = static_cast<unsigned>(c);
  if (v < 0x80) {
    out[0] = static_cast<char>(v);
    return 1;
  }
  if (v < 0x800) {
    out[0] = static_cast<char>(0xC0 | v >> 6);
    out[1] = static_cast<char>(0x80 | (v & 0x3F));
    return 2;
  }
  if ((v >= 0xD800 && v <= 0xDFFF) || v > 0x10FFFF) {
    errno = EILSEQ;
    return 0;
  }
  if (v < 0x10000) {
    out[0] = static_cast<char>(0xE0 | v >> 12);
    out[1] = static_cast<char>(0x80 | ((v >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (v & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | v >> 18);
  out[1] = static_cast<char>(0x80 | ((v >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((v >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (v & 0x3F));
  return 4;
}

}  // namespace libc::utf8
