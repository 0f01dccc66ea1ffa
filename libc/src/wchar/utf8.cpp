#include "wchar/utf8.hpp"

#include <errno.h>

namespace libc::utf8 {

namespace {

// The whole length of a character from its lead byte (which is already known valid).
unsigned length_of(unsigned lead) {
  return lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
}

// The first continuation byte rules out overlong forms, surrogates and values above
// 0x10FFFF, which the lead byte alone cannot.
bool first_continuation_allowed(unsigned lead, unsigned b) {
  if (lead == 0xE0) return b >= 0xA0;
  if (lead == 0xED) return b <= 0x9F;
  if (lead == 0xF0) return b >= 0x90;
  if (lead == 0xF4) return b <= 0x8F;
  return true;
}

size_t invalid(mbstate_t* state) {
  *state = mbstate_t{};
  errno = EILSEQ;
  return kInvalid;
}

}  // namespace

size_t decode(const unsigned char* s, size_t n, mbstate_t* state, wchar_t* out) {
  size_t taken = 0;
  unsigned missing = state->__missing;
  unsigned lead = state->__lead;
  unsigned value = state->__value;
  if (missing == 0) {
    if (n == 0) return kIncomplete;
    unsigned b = s[taken++];
    if (b < 0x80) {
      *out = static_cast<wchar_t>(b);
      return 1;
    }
    // 0x80-0xBF continue a character, 0xC0 and 0xC1 would be overlong, 0xF5 and above
    // would pass 0x10FFFF.
    if (b < 0xC2 || b > 0xF4) return invalid(state);
    lead = b;
    missing = length_of(b) - 1;
    value = b & (0x7Fu >> (missing + 1));
  }
  while (missing > 0) {
    if (taken == n) {
      *state = mbstate_t{missing, lead, value};
      return kIncomplete;
    }
    unsigned b = s[taken++];
    if ((b & 0xC0) != 0x80) return invalid(state);
    if (missing == length_of(lead) - 1 && !first_continuation_allowed(lead, b)) {
      return invalid(state);
    }
    value = value << 6 | (b & 0x3F);
    --missing;
  }
  *state = mbstate_t{};
  *out = static_cast<wchar_t>(value);
  return taken;
}

}  // namespace libc::utf8
