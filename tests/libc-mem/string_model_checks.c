/* The vectorised copy and search functions against plain byte loops, over random
 * lengths, alignments and contents from a fixed seed, and at the edge of a page that
 * has nothing mapped after (or before) it: no function may read a byte it was not
 * given. */
#include <stddef.h>
#include <stdint.h>
#include <string.h>
#include <sys/mman.h>

#include "ctest.h"

/* All cases draw from this one sequence, so adding or removing a draw, or leaving a case early,
   changes the inputs of everything after it. It must never become zero, which the shifts would
   keep at zero. */
static uint64_t seed = 0x9E3779B97F4A7C15u;

static uint64_t next_random(void) {
  seed ^= seed << 13;
  seed ^= seed >> 7;
  seed ^= seed << 17;
  return seed;
}

static size_t below(size_t n) {
  return n ? (size_t)(next_random() % n) : 0;
}

/* --- Byte-loop models ------------------------------------------------------------ */

static size_t model_strlen(const char* s) {
  size_t n = 0;
  while (s[n] != '\0') n++;
  return n;
}

/* The match is tested before the terminator, so a search for 0 returns the end of the string and
   not NULL. */
static const char* model_strchr(const char* s, int c) {
  for (;; s++) {
    if (*s == (char)c) return s;
    if (*s == '\0') return NULL;
  }
}

static const char* model_strrchr(const char* s, int c) {
  const char* last = NULL;
  for (;; s++) {
    if (*s == (char)c) last = s;
    if (*s == '\0') return last;
  }
}

static const void* model_memchr(const void* p, int c, size_t n) {
  const unsigned char* s = p;
  for (size_t i = 0; i < n; i++) {
    if (s[i] == (unsigned char)c) return s + i;
  }
  return NULL;
}

/* The count drops before the index is used, so the scan starts at the last byte and a count of 0
   reads nothing. */
static const void* model_memrchr(const void* p, int c, size_t n) {
  const unsigned char* s = p;
  while (n > 0) {
    if (s[--n] == (unsigned char)c) return s + n;
  }
  return NULL;
}

/* Bytes are compared as unsigned, so 0x80 against 0x01 gives 127. random_compares checks against
   this difference itself, not just its sign. */
static int model_memcmp(const void* a, const void* b, size_t n) {
  const unsigned char* x = a;
  const unsigned char* y = b;
  for (size_t i = 0; i < n; i++) {
    if (x[i] != y[i]) return x[i] - y[i];
  }
  return 0;
}

/* An empty needle matches at once, even in an empty text, because i == m is tested before the
   terminator. The needle's first m characters are not zero, so the inner loop stops at the end of
   h and cannot run past it. */
static const char* model_strstr(const char* h, const char* n) {
  size_t m = model_strlen(n);
  for (;; h++) {
    size_t i = 0;
    while (i < m && h[i] == n[i]) i++;
    if (i == m) return h;
    if (*h == '\0') return NULL;
  }
}

/* --- Random cases ------------------------------------------------------------------ */

#define AREA 70000
static unsigned char area[AREA];
static unsigned char expect[AREA];
static unsigned char source[AREA];

/* Three in four lengths are below 300, with one in eight each reaching up to 4095 and 34743. The
   upper bound keeps offsets and guards inside the arrays: the largest extent, in random_moves, is
   127 + 299 + 34743 + 64 = 35233. */
static size_t random_length(void) {
  switch (below(8)) {
    case 0:
      return below(AREA / 2 - 256);
    case 1:
      return below(4096);
    default:
      return below(300);
  }
}

/* Text over a small alphabet, so that searches find things and repeat. */
static void fill_text(unsigned char* p, size_t n, unsigned alphabet) {
  for (size_t i = 0; i < n; i++) p[i] = (unsigned char)('a' + below(alphabet));
}

static void fill_random(unsigned char* p, size_t n) {
  for (size_t i = 0; i < n; i++) p[i] = (unsigned char)next_random();
}

static void random_searches(void) {
  ctest_case("random searches");
  for (int round = 0; round < 20000; round++) {
    size_t offset = below(64);
    size_t len = random_length();
    unsigned alphabet = 1 + (unsigned)below(5);
    /* The text goes on past the terminator, so that overlooking the zero shows as a wrong result.
       n is at most len + 63, so the memory searches also stay within filled bytes. */
    fill_text(area, offset + len + 128, alphabet);
    area[offset + len] = '\0';
    const char* s = (const char*)area + offset;
    int c = below(10) == 0 ? 0 : 'a' + (int)below(alphabet + 1);
    size_t n = below(len + 64);

    char needle[40];
    /* The longest needle is 39 characters, which leaves room for its zero. */
    size_t m = below(8) == 0 ? below(40) : below(10);
    size_t from = below(len + 1);
    for (size_t i = 0; i < m; i++) {
      needle[i] = (from + i < len && below(4) != 0) ? s[from + i] : (char)('a' + below(alphabet));
    }
    needle[m] = '\0';

    /* The chain stops at the first failed check, and the round is then printed and the case left.
       strchrnul has no model of its own: a miss must give the terminator's address, s + len. */
    if (!CHECK_INT(strlen(s), model_strlen(s)) || !CHECK(strchr(s, c) == model_strchr(s, c)) ||
        !CHECK(strrchr(s, c) == model_strrchr(s, c)) ||
        !CHECK(strchrnul(s, c) == (model_strchr(s, c) ? model_strchr(s, c) : s + len)) ||
        !CHECK(memchr(s, c, n) == model_memchr(s, c, n)) ||
        !CHECK(memrchr(s, c, n) == model_memrchr(s, c, n)) ||
        !CHECK(strstr(s, needle) == model_strstr(s, needle)) ||
        !CHECK_INT(strnlen(s, n), n < len ? n : len)) {
      ctest_print("  round ");
      ctest_print_int(round);
      ctest_print("\n");
      return;
    }
  }
}

static void random_compares(void) {
  ctest_case("random compares");
  for (int round = 0; round < 20000; round++) {
    size_t len = random_length();
    size_t a_off = below(32), b_off = below(32);
    fill_random(area + a_off, len);
    /* This copy uses the memcpy under test, but a wrong copy would not upset the check below,
       since memcmp and its model read the same two buffers. */
    memcpy(source + b_off, area + a_off, len);
    if (len > 0 && below(4) != 0) source[b_off + below(len)] ^= (unsigned char)(1 + below(255));
    if (!CHECK_INT(memcmp(area + a_off, source + b_off, len),
                   model_memcmp(area + a_off, source + b_off, len))) {
      ctest_print("  round ");
      ctest_print_int(round);
      ctest_print("\n");
      return;
    }
  }
}

/* The destination region and the guard bytes around it must match the model. */
static int same_area(size_t extent) {
  return model_memcmp(area, expect, extent) == 0;
}

/* Both arrays start with the same random bytes. The caller then applies the expected change to
   expect and the tested call to area, so any stray write shows as a difference. */
static void start_area(size_t extent) {
  fill_random(area, extent);
  for (size_t i = 0; i < extent; i++) expect[i] = area[i];
}

static void random_copies(void) {
  ctest_case("random copies");
  for (int round = 0; round < 6000; round++) {
    size_t len = random_length();
    /* The destination starts at 64 or later and the extent ends 64 bytes after it, so there are
       guard bytes on both sides. */
    size_t d_off = 64 + below(64), s_off = below(64);
    size_t extent = d_off + len + 64;
    start_area(extent);
    fill_random(source, len + s_off);
    int which = (int)below(3);
    if (which == 0) {
      for (size_t i = 0; i < len; i++) expect[d_off + i] = source[s_off + i];
      CHECK(memcpy(area + d_off, source + s_off, len) == area + d_off);
    } else if (which == 1) {
      for (size_t i = 0; i < len; i++) expect[d_off + i] = source[s_off + i];
      /* mempcpy returns the end of the copied bytes, where memcpy and memset return the start. */
      CHECK(mempcpy(area + d_off, source + s_off, len) == area + d_off + len);
    } else {
      int c = (int)below(256);
      for (size_t i = 0; i < len; i++) expect[d_off + i] = (unsigned char)c;
      CHECK(memset(area + d_off, c, len) == area + d_off);
    }
    if (!CHECK(same_area(extent))) {
      ctest_print("  round ");
      ctest_print_int(round);
      ctest_print("\n");
      return;
    }
  }
}

static void random_moves(void) {
  ctest_case("random overlapping moves");
  for (int round = 0; round < 6000; round++) {
    size_t len = random_length();
    size_t low = 64 + below(64), distance = below(300);
    int up = (int)below(2);
    /* With low 64, distance 10 and up set, bytes move from 64 to 74; for any length over 10 the
       ranges overlap, and the direction of copying matters. */
    size_t from = up ? low : low + distance, to = up ? low + distance : low;
    size_t extent = low + distance + len + 64;
    start_area(extent);
    /* The bytes are saved in source before the move, so the expected result does not depend on the
       overlap. */
    for (size_t i = 0; i < len; i++) source[i] = area[from + i];
    for (size_t i = 0; i < len; i++) expect[to + i] = source[i];
    CHECK(memmove(area + to, area + from, len) == area + to);
    if (!CHECK(same_area(extent))) {
      ctest_print("  round ");
      ctest_print_int(round);
      ctest_print("\n");
      return;
    }
  }
}

/* --- Page edges -------------------------------------------------------------------- */

#define PAGE 4096

/* Two pages with one of them given back: the other borders unmapped memory. */
static unsigned char* lone_page(int keep_second) {
  unsigned char* p =
      mmap(NULL, 2 * PAGE, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (!CHECK(p != MAP_FAILED)) return NULL;
  if (keep_second) {
    CHECK_INT(munmap(p, PAGE), 0);
    return p + PAGE;
  }
  CHECK_INT(munmap(p + PAGE, PAGE), 0);
  return p;
}

static void page_end_strings(unsigned char* page) {
  ctest_case("strings ending at a page end");
  for (size_t len = 0; len < 200; len++) {
    /* The terminator sits on the page's last byte; for len 0 the string is that byte alone. */
    char* s = (char*)page + PAGE - 1 - len;
    fill_text((unsigned char*)s, len, 3);
    s[len] = '\0';
    char other[256];
    for (size_t i = 0; i <= len; i++) other[i] = s[i];
    CHECK_INT(strlen(s), len);
    /* Here and in strncmp the limit runs into the hole, so the zero must end the scan. */
    CHECK_INT(strnlen(s, len + 100), len);
    CHECK(strchr(s, 'z') == NULL);
    CHECK(strchr(s, 0) == s + len);
    CHECK(strchrnul(s, 'z') == s + len);
    CHECK(strrchr(s, 'z') == NULL);
    CHECK(strrchr(s, 'a') == model_strrchr(s, 'a'));
    CHECK(strstr(s, "abz") == NULL);
    /* For small len the needle is longer than the text, so reading a needle's length from s would
       cross the page end. */
    CHECK(strstr(s, "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab") == NULL);
    /* With no 'z' present, the search has to read up to the page's last byte and stop there. */
    CHECK(memchr(s, 'z', len + 1) == NULL);
    CHECK(memrchr(s, 'z', len + 1) == NULL);
    CHECK_INT(memcmp(s, other, len + 1), 0);
    CHECK_INT(strcmp(s, other), 0);
    CHECK_INT(strncmp(s, other, len + 10), 0);
    CHECK_INT(strcasecmp(s, other), 0);
    CHECK_INT(strspn(s, "abc"), len);
    CHECK_INT(strcspn(s, "xyz"), len);
    char copy[256];
    CHECK(stpcpy(copy, s) == copy + len);
    CHECK_MEM(copy, other, len + 1);
    CHECK(memcpy(copy, s, len + 1) == copy);
    CHECK(memmove(copy + 1, s, len + 1) == copy + 1);
    CHECK_MEM(copy + 1, other, len + 1);
  }
}

static void page_start_memory(unsigned char* page) {
  ctest_case("memory starting at a page start");
  /* No terminator is written, so this page suits just the functions that take a length. */
  fill_text(page, PAGE, 3);
  for (size_t len = 0; len < 200; len++) {
    /* The backward search finds nothing and so runs down to the page's first byte, where loading a
       whole vector that ends at a short len would reach into the hole. */
    CHECK(memrchr(page, 'z', len) == NULL);
    CHECK(memchr(page, 'z', len) == NULL);
    CHECK(memrchr(page, page[0], len) == model_memrchr(page, page[0], len));
    CHECK_INT(memcmp(page, page, len), 0);
  }
}

int main(void) {
  random_searches();
  random_compares();
  random_copies();
  random_moves();
  unsigned char* before_hole = lone_page(0);
  /* A page that could not be set up has already been recorded as a failed check, so its case is
     skipped. */
  if (before_hole) page_end_strings(before_hole);
  unsigned char* after_hole = lone_page(1);
  if (after_hole) page_start_memory(after_hole);
  return ctest_finish();
}
