// Conversions between multibyte (UTF-8) and wide characters, restartable and not.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <wchar.h>

#include "wchar/utf8.hpp"

using libc::utf8::decode;
using libc::utf8::encode;
using libc::utf8::kIncomplete;
using libc::utf8::kInvalid;
using libc::utf8::kMaxBytes;

namespace {

// The states that the restartable functions use when the caller passes none.
mbstate_t mbrtowc_state, mbrlen_state, wcrtomb_state, mbsrtowcs_state, wcsrtombs_state;

const unsigned char* bytes(const char* s) {
  return reinterpret_cast<const unsigned char*>(s);
}

}  // namespace

extern "C" {

wint_t btowc(int c) {
  // A byte from 0x80 up is never a whole character in UTF-8.
  return c >= 0 && c < 0x80 ? static_cast<wint_t>(c) : WEOF;
}

int wctob(wint_t c) {
  return c < 0x80 ? static_cast<int>(c) : EOF;
}

int mbsinit(const mbstate_t* state) {
  return state == nullptr || state->__missing == 0;
}

size_t mbrtowc(wchar_t* __restrict wc, const char* __restrict s, size_t n,
               mbstate_t* __restrict state) {
  if (state == nullptr) state = &mbrtowc_state;
  if (s == nullptr) {
    wc = nullptr;
    s = "";
    n = 1;
  }
  wchar_t c;
  size_t r = decode(bytes(s), n, state, &c);
  if (r == kInvalid || r == kIncomplete) return r;
  if (wc != nullptr) *wc = c;
  return c == 0 ? 0 : r;
}

size_t mbrlen(const char* __restrict s, size_t n, mbstate_t* __restrict state) {
  return mbrtowc(nullptr, s, n, state != nullptr ? state : &mbrlen_state);
}

size_t wcrtomb(char* __restrict s, wchar_t wc, mbstate_t* __restrict state) {
  if (state == nullptr) state = &wcrtomb_state;
  char scratch[kMaxBytes];
  if (s == nullptr) {
    s = scratch;
    wc = 0;
  }
  *state = mbstate_t{};
  size_t n = encode(wc, s);
  return n == 0 ? kInvalid : n;
}

size_t mbsrtowcs(wchar_t* __restrict dest, const char** __restrict src, size_t n,
                 mbstate_t* __restrict state) {
  if (state == nullptr) state = &mbsrtowcs_state;
  const unsigned char* p = bytes(*src);
  size_t count = 0;
  while (dest == nullptr || count < n) {
    wchar_t c;
    // NUL is no continuation byte, so a decode never reads past the string's end.
    size_t r = decode(p, kMaxBytes, state, &c);
    if (r == kInvalid) {
      if (dest != nullptr) *src = reinterpret_cast<const char*>(p);
      return kInvalid;
    }
    if (c == 0) {
      if (dest != nullptr) {
        dest[count] = 0;
        *src = nullptr;
      }
      return count;
    }
    if (dest != nullptr) dest[count] = c;
    p += r;
    ++count;
  }
  *src = reinterpret_cast<const char*>(p);
  return count;
}

size_t wcsrtombs(char* __restrict dest, const wchar_t** __restrict src, size_t n,
                 mbstate_t* __restrict state) {
  if (state == nullptr) state = &wcsrtombs_state;
  *state = mbstate_t{};
  const wchar_t* p = *src;
  size_t count = 0;
  for (;; ++p) {
    char encoded[kMaxBytes];
    size_t length = encode(*p, encoded);
    if (length == 0) {
      if (dest != nullptr) *src = p;
      return kInvalid;
    }
    if (*p == 0) {
      if (dest != nullptr) {
        if (count < n) {
          dest[count] = '\0';
          *src = nullptr;
        } else {
          *src = p;
        }
      }
      return count;
    }
    if (dest != nullptr) {
      // A character that does not fit whole is not begun.
      if (count + length > n) {
        *src = p;
        return count;
      }
      for (size_t i = 0; i < length; ++i) dest[count + i] = encoded[i];
    }
    count += length;
  }
}

// The non-restartable forms keep no state between calls: UTF-8 needs none, and a
// character cut short by n is simply invalid for them.
int mblen(const char* s, size_t n) {
  return mbtowc(nullptr, s, n);
}

int mbtowc(wchar_t* __restrict wc, const char* __restrict s, size_t n) {
  if (s == nullptr) return 0;  // no shift states
  mbstate_t state{};
  wchar_t c;
  size_t r = decode(bytes(s), n, &state, &c);
  if (r == kIncomplete) {
    errno = EILSEQ;
    return -1;
  }
  if (r == kInvalid) return -1;
  if (wc != nullptr) *wc = c;
  return c == 0 ? 0 : static_cast<int>(r);
}

int wctomb(char* s, wchar_t wc) {
  if (s == nullptr) return 0;
  size_t n = encode(wc, s);
  return n == 0 ? -1 : static_cast<int>(n);
}

size_t mbstowcs(wchar_t* __restrict dest, const char* __restrict src, size_t n) {
  mbstate_t state{};
  const char* from = src;
  return mbsrtowcs(dest, &from, n, &state);
}

size_t wcstombs(char* __restrict dest, const wchar_t* __restrict src, size_t n) {
  mbstate_t state{};
  const wchar_t* from = src;
  return wcsrtombs(dest, &from, n, &state);
}

}  // extern "C"
