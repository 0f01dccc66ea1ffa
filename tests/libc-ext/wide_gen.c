/* Prints what the wide-character functions make of a fixed set of inputs, one result per
 * line, so that this C library (as a velmora program) and the host's (as a host program
 * in its C.UTF-8 locale) can be compared line for line:
 *   - mbrtowc over byte sequences: every lead byte followed by chosen second, third and
 *     fourth bytes, four bytes given each time;
 *   - wcrtomb over every code point up to 0x10FFFF, folded into one checksum per 64 Ki
 *     code points;
 *   - towupper, towlower and the classes of the cased letters of the scripts whose case
 *     pairs the library knows, and of ASCII.
 *
 *
 * Where the two libraries are meant to differ, no sample is made: the host's decoder and
 * encoder still take the old forms beyond 0x10FFFF (leads F5 to FD, and F4 followed by 90
 * or more), which UTF-8 no longer has and this library rejects; its rejections are
 * checked by the library's own tests instead.
 *
 *   wide_gen MODE      (MODE: decode, encode or case) */
#include <stdio.h>
#ifdef __GLIBC__
#include <locale.h>
#endif
#include <string.h>
#include <wchar.h>
#include <wctype.h>

static const unsigned char followers[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90,
                                          0x9F, 0xA0, 0xBF, 0xC0, 0xFF};
static const unsigned char tails[] = {0x80, 0xBF, 0x41};

static void decode(void) {
  for (unsigned lead = 0; lead < 0xF5; ++lead) {
    for (size_t a = 0; a < sizeof followers; ++a) {
      if (lead == 0xF4 && followers[a] >= 0x90 && followers[a] <= 0xBF) continue;
      for (size_t b = 0; b < sizeof tails; ++b) {
        for (size_t c = 0; c < sizeof tails; ++c) {
          char bytes[4] = {(char)lead, (char)followers[a], (char)tails[b], (char)tails[c]};
          mbstate_t state;
          memset(&state, 0, sizeof state);
          wchar_t wc = 0;
          size_t r = mbrtowc(&wc, bytes, 4, &state);
          printf("%02x%02x%02x%02x %ld %lx\n", lead, followers[a], tails[b], tails[c],
                 (long)r, r <= 4 ? (unsigned long)wc : 0UL);
        }
      }
    }
  }
}

static void encode(void) {
  unsigned long sum = 0;
  for (unsigned long c = 0; c <= 0x10FFFF; ++c) {
    char out[8];
    mbstate_t state;
    memset(&state, 0, sizeof state);
    size_t n = wcrtomb(out, (wchar_t)c, &state);
    sum = sum * 31 + n;
    if (n <= 4) {
      for (size_t i = 0; i < n; ++i) sum = sum * 31 + (unsigned char)out[i];
    }
    if ((c & 0xFFFF) == 0xFFFF) printf("%lx %lx\n", c, sum);
  }
}

static void show_case(unsigned long c) {
  wint_t w = (wint_t)c;
  printf("%lx %x %x %d%d%d\n", c, (unsigned)towupper(w), (unsigned)towlower(w),
         iswupper(w) != 0, iswlower(w) != 0, iswalpha(w) != 0);
}

static void cases(void) {
  static const struct {
    unsigned long first, last;
  } ranges[] = {{0x0, 0x17F}, {0x386, 0x3CE}, {0x400, 0x45F}, {0x531, 0x586}, {0xFF21, 0xFF5A}};
  for (size_t r = 0; r < sizeof ranges / sizeof ranges[0]; ++r) {
    for (unsigned long c = ranges[r].first; c <= ranges[r].last; ++c) show_case(c);
  }
  /* The other classes, for ASCII. */
  for (unsigned c = 0; c < 128; ++c) {
    printf("%x %d%d%d%d%d%d%d%d\n", c, iswdigit(c) != 0, iswxdigit(c) != 0, iswspace(c) != 0,
           iswblank(c) != 0, iswcntrl(c) != 0, iswprint(c) != 0, iswgraph(c) != 0,
           iswpunct(c) != 0);
  }
}

int main(int argc, char** argv) {
#ifdef __GLIBC__
  /* The host's library needs its UTF-8 locale; this system has only that encoding. */
  if (setlocale(LC_ALL, "C.UTF-8") == NULL) return 2;
#endif
  if (argc < 2) return 2;
  if (strcmp(argv[1], "decode") == 0) decode();
  else if (strcmp(argv[1], "encode") == 0) encode();
  else if (strcmp(argv[1], "case") == 0) cases();
  else return 2;
  return 0;
}
