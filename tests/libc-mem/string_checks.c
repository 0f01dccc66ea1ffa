/* The byte-string and memory functions: main paths and edge cases, as tables. */
#include <stddef.h>
#include <string.h>
#include <strings.h>

#include "ctest.h"

/* Works only on a real array; on a pointer, such as an array parameter, it would divide the
   pointer's size and give a wrong count. */
#define COUNT(table) (sizeof(table) / sizeof((table)[0]))

/* Each comparison gives 0 or 1, so the result is -1, 0 or 1: for -32 it is 0 - 1 = -1. Used where
   a table fixes only the direction of a result, not its size. */
static int sign(int v) {
  return (v > 0) - (v < 0);
}

/* Stricter than the C standard, which promises only the sign: the wanted value is the difference
   of the first unequal bytes. The 20-byte rows differ at index 19 or 16, past the first sixteen
   bytes, and the row with length 19 must stop just before the difference. */
static void check_memcmp(void) {
  static const struct {
    const char* a;
    const char* b;
    size_t n;
    int want;
  } cases[] = {
      {"abc", "abc", 3, 0},
      {"abd", "abc", 3, 1},
      {"abc", "abd", 3, -1},
      {"abc", "abd", 2, 0},
      {"a\xff", "a\x01", 2, 0xfe}, /* unsigned bytes, the exact difference */
      {"a\x01", "a\xff", 2, -0xfe},
      {"", "x", 0, 0},
      {"0123456789abcdefghij", "0123456789abcdefghiJ", 20, 'j' - 'J'},
      {"0123456789abcdefghij", "0123456789abcdefghiJ", 19, 0},
      {"0123456789abcdefXhij", "0123456789abcdefghij", 20, 'X' - 'g'},
  };
  ctest_case("memcmp");
  for (size_t i = 0; i < COUNT(cases); i++) {
    CHECK_INT(memcmp(cases[i].a, cases[i].b, cases[i].n), cases[i].want);
  }
}

/* Both functions run over the same rows, which give the first and the last offset. The 'o' at
   offset 4 marks the length limit: 4 bytes miss it, 5 bytes find it. Length 57 takes in the
   terminator at offset 56. */
static void check_memchr(void) {
  static const char text[] = "hello, world: a longer text to pass sixteen bytes, hello";
  size_t len = sizeof(text) - 1;
  static const struct {
    int c;
    size_t n;
    long first; /* -1: not found */
    long last;
  } cases[] = {
      {'h', 56, 0, 51},       {'o', 56, 4, 55}, {'o', 4, -1, -1},   {'o', 5, 4, 4},
      {'z', 56, -1, -1},      {',', 56, 5, 49}, {'\0', 57, 56, 56}, {'h', 0, -1, -1},
      {'h' + 256, 56, 0, 51}, /* the value is taken as an unsigned char */
  };
  ctest_case("memchr/memrchr");
  /* The offsets and lengths in the table are counted by hand for this text, so a changed text must
     fail here first. */
  CHECK_INT(len, 56);
  for (size_t i = 0; i < COUNT(cases); i++) {
    const char* f = memchr(text, cases[i].c, cases[i].n);
    const char* l = memrchr(text, cases[i].c, cases[i].n);
    CHECK_INT(f ? f - text : -1, cases[i].first);
    CHECK_INT(l ? l - text : -1, cases[i].last);
  }
}

static void check_copies(void) {
  char d[16];
  ctest_case("strcpy/stpcpy/strcat");
  /* The 'x' fill makes stray writes visible: after copying "abc", bytes 4 and 5 must still be 'x',
     so exactly four bytes were written. */
  memset(d, 'x', sizeof(d));
  CHECK(strcpy(d, "abc") == d);
  CHECK_MEM(d, "abc\0xx", 6);
  CHECK(stpcpy(d, "hello") == d + 5);
  CHECK_MEM(d, "hello\0x", 7);
  CHECK(strcat(d, ", yo") == d);
  CHECK_STR(d, "hello, yo");
  /* Copying an empty string stores only the terminator, and the result is the address of that
     terminator, here d itself. */
  CHECK(stpcpy(d, "") == d);
  CHECK_INT(d[0], 0);
  CHECK(strcat(d, "") == d);
  CHECK_STR(d, "");

  ctest_case("strncpy/stpncpy");
  memset(d, 'x', sizeof(d));
  CHECK(strncpy(d, "ab", 5) == d);
  CHECK_MEM(d, "ab\0\0\0x", 6); /* the rest of the length is NUL-filled */
  memset(d, 'x', sizeof(d));
  CHECK(strncpy(d, "abcdef", 3) == d);
  CHECK_MEM(d, "abcx", 4); /* no terminator when the source is longer */
  memset(d, 'x', sizeof(d));
  /* The result points at the first NUL written, or at d + n when the source fills the whole length
     and no NUL is stored, as in the two calls with length 3 below. */
  CHECK(stpncpy(d, "ab", 5) == d + 2);
  CHECK_MEM(d, "ab\0\0\0x", 6);
  CHECK(stpncpy(d, "abcdef", 3) == d + 3);
  CHECK(stpncpy(d, "abc", 3) == d + 3);
  memset(d, 'x', sizeof(d));
  CHECK(strncpy(d, "abc", 0) == d);
  CHECK_INT(d[0], 'x');

  ctest_case("strncat");
  strcpy(d, "ab");
  /* "ab" and its NUL take bytes 0 to 2, and 'x' fills 3 to 7. Appending "cd" puts the new NUL at
     byte 4, so bytes 5 to 7 must stay 'x'. */
  memset(d + 3, 'x', 5);
  CHECK(strncat(d, "cdef", 2) == d);
  CHECK_MEM(d, "abcd\0xxx", 8); /* at most n bytes, always terminated */
  CHECK(strncat(d, "ef", 10) == d);
  CHECK_STR(d, "abcdef");
  CHECK(strncat(d, "gh", 0) == d);
  CHECK_STR(d, "abcdef");

  ctest_case("strlcpy");
  memset(d, 'x', sizeof(d));
  /* The result is the full source length, not the number of bytes copied. Here 10 is at least the
     size 4, which tells the caller that the text was cut to three characters and a NUL. */
  CHECK_INT(strlcpy(d, "0123456789", 4), 10);
  CHECK_MEM(d, "012\0x", 5);
  memset(d, 'x', sizeof(d));
  CHECK_INT(strlcpy(d, "abc", 0), 3);
  CHECK_INT(d[0], 'x'); /* nothing written into a zero-sized buffer */
  CHECK_INT(strlcpy(d, "abc", 1), 3);
  CHECK_MEM(d, "\0x", 2);
  /* The exact fit: three characters and the terminator fill a size of 4, so nothing is cut. */
  CHECK_INT(strlcpy(d, "abc", 4), 3);
  CHECK_STR(d, "abc");
  CHECK_INT(strlcpy(d, "abc", 16), 3);
  CHECK_STR(d, "abc");

  ctest_case("strxfrm");
  memset(d, 'x', sizeof(d));
  /* The result leaves out the terminator, so 4 with a size of 4 means the text did not fit; a size
     of 5 is the smallest that works. */
  CHECK_INT(strxfrm(d, "abcd", 4), 4);
  CHECK_MEM(d, "xxxxx", 5); /* one byte too small: untouched */
  CHECK_INT(strxfrm(d, "abcd", 5), 4);
  CHECK_MEM(d, "abcd\0x", 6);
  /* A null destination is allowed when the size is 0, which lets a caller measure the space needed
     first. */
  CHECK_INT(strxfrm(NULL, "abcdef", 0), 6);
}

/* One row drives five functions. The length n matters only to the two bounded ones: "Hello" and
   "hELLO!" are equal in five folded characters, but the unbounded compare goes on to NUL against
   '!' and is negative. */
static void check_compare(void) {
  static const struct {
    const char* a;
    const char* b;
    size_t n;
    int cmp;        /* exact strcmp result */
    int ncmp;       /* exact strncmp result with n */
    int case_sign;  /* sign of strcasecmp */
    int ncase_sign; /* sign of strncasecmp with n */
  } cases[] = {
      {"abc", "abc", 3, 0, 0, 0, 0},
      {"abc", "abd", 2, 'c' - 'd', 0, -1, 0},
      {"abc", "ab", 3, 'c', 'c', 1, 1},
      {"ab", "abc", 3, -'c', -'c', -1, -1},
      {"", "", 5, 0, 0, 0, 0},
      {"\xe9", "e", 1, 0xe9 - 'e', 0xe9 - 'e', 1, 1}, /* bytes compare unsigned */
      {"ABC", "abc", 3, 'A' - 'a', 'A' - 'a', 0, 0},
      {"Hello", "hELLO!", 5, 'H' - 'h', 'H' - 'h', -1, 0},
      {"@", "`", 1, '@' - '`', '@' - '`', -1, -1}, /* only A to Z fold */
      {"[", "{", 1, '[' - '{', '[' - '{', -1, -1},
      {"_", "A", 1, '_' - 'A', '_' - 'A', -1, -1}, /* folded to lower case, '_' < 'a' */
      {"\xc9", "\xe9", 1, 0xc9 - 0xe9, 0xc9 - 0xe9, -1, -1},
      {"abc", "xyz", 0, 'a' - 'x', 0, -1, 0},
  };
  ctest_case("strcmp/strncmp/strcoll/strcasecmp/strncasecmp");
  for (size_t i = 0; i < COUNT(cases); i++) {
    CHECK_INT(strcmp(cases[i].a, cases[i].b), cases[i].cmp);
    /* The program stays in the C locale it starts in, where collation is plain byte order, so the
       strcmp column serves here too. */
    CHECK_INT(strcoll(cases[i].a, cases[i].b), cases[i].cmp);
    CHECK_INT(strncmp(cases[i].a, cases[i].b, cases[i].n), cases[i].ncmp);
    CHECK_INT(sign(strcasecmp(cases[i].a, cases[i].b)), cases[i].case_sign);
    CHECK_INT(sign(strncasecmp(cases[i].a, cases[i].b, cases[i].n)), cases[i].ncase_sign);
  }
  /* Exact values show which case is folded to: 'z' - 'a' is 25, while the unfolded 'Z' - 'a' would
     be -7 and have the wrong sign. */
  CHECK_INT(strcasecmp("abc", "ABD"), 'c' - 'd');
  CHECK_INT(strcasecmp("Z", "a"), 'z' - 'a');
}

static void check_search(void) {
  static const char s[] = "path/to/some/file.txt";
  static const struct {
    int c;
    long first; /* -1: NULL */
    long last;
  } cases[] = {
      {'/', 4, 12},       {'p', 0, 0},    {'t', 2, 20},
      {'q', -1, -1},      {'\0', 21, 21}, /* a search for NUL finds the terminator */
      {'/' + 256, 4, 12},
  };
  ctest_case("strchr/strrchr/strchrnul");
  for (size_t i = 0; i < COUNT(cases); i++) {
    const char* f = strchr(s, cases[i].c);
    const char* l = strrchr(s, cases[i].c);
    const char* n = strchrnul(s, cases[i].c);
    CHECK_INT(f ? f - s : -1, cases[i].first);
    CHECK_INT(l ? l - s : -1, cases[i].last);
    /* strchrnul gives the terminator instead of NULL when nothing is found, so a -1 in the table
       becomes 21, the length of s. */
    CHECK_INT(n - s, cases[i].first >= 0 ? cases[i].first : 21);
  }
  CHECK(strchr("", 'a') == NULL);
  CHECK(strrchr("", 'a') == NULL);

  /* Where strpbrk finds a byte, its offset equals cspn; where cspn runs to the end of the string,
     brk is -1. */
  static const struct {
    const char* s;
    const char* set;
    size_t spn;
    size_t cspn;
    long brk;
  } spans[] = {
      {"aabbcxd", "ab", 4, 0, 0},
      {"xyzab", "ab", 0, 3, 3},
      {"abc", "", 0, 3, -1},
      {"", "ab", 0, 0, -1},
      {"hello world", " ", 0, 5, 5},
      {"\xff\xfe-x", "\xfe\xff", 2, 0, 0},
      {"12345", "0123456789", 5, 0, 0},
      {"key=value;", ";=", 0, 3, 3},
  };
  ctest_case("strspn/strcspn/strpbrk");
  for (size_t i = 0; i < COUNT(spans); i++) {
    CHECK_INT(strspn(spans[i].s, spans[i].set), spans[i].spn);
    CHECK_INT(strcspn(spans[i].s, spans[i].set), spans[i].cspn);
    const char* b = strpbrk(spans[i].s, spans[i].set);
    CHECK_INT(b ? b - spans[i].s : -1, spans[i].brk);
  }
}

/* In "abababc" the try at offset 0 fails on its fifth byte, and the real match starts at offset 2,
   inside the part already compared. A search that skips past a failed partial match would miss it. */
static void check_strstr(void) {
  static const struct {
    const char* haystack;
    const char* needle;
    long at; /* -1: NULL */
  } cases[] = {
      {"hello", "", 0},
      {"", "", 0},
      {"", "a", -1},
      {"hello", "l", 2},
      {"hello", "lo", 3},
      {"hello", "hello", 0},
      {"hello", "hello!", -1},
      {"hello", "ol", -1},
      {"abababc", "ababc", 2},
      {"aaaaaaaaaaaaaaaaaaaaab", "aab", 19},
      {"the quick brown fox jumps over the lazy dog", "lazy", 35},
      {"the quick brown fox jumps over the lazy dog", "dog", 40},
      {"the quick brown fox jumps over the lazy dog", "dot", -1},
      {"0123456789abcdef0123456789abcdef", "f0", 15}, /* a pair across 16 bytes */
      {"0123456789abcdeX0123456789abcdef", "Xf", -1},
      {"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxy", "xy", 30},
      {"\xff\xfe\xff\xfe\xfd", "\xfe\xfd", 3},
  };
  ctest_case("strstr");
  for (size_t i = 0; i < COUNT(cases); i++) {
    const char* f = strstr(cases[i].haystack, cases[i].needle);
    CHECK_INT(f ? f - cases[i].haystack : -1, cases[i].at);
  }
}

/* nlen is the smaller of len and max, so a max of 0 gives 0 even for a string that is not empty. */
static void check_lengths(void) {
  static const struct {
    const char* s;
    size_t max;
    size_t len;
    size_t nlen;
  } cases[] = {
      {"", 5, 0, 0},
      {"a", 0, 1, 0},
      {"abc", 2, 3, 2},
      {"abc", 3, 3, 3},
      {"abc", 100, 3, 3},
      {"0123456789abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ", 70, 72, 70},
  };
  ctest_case("strlen/strnlen");
  for (size_t i = 0; i < COUNT(cases); i++) {
    CHECK_INT(strlen(cases[i].s), cases[i].len);
    CHECK_INT(strnlen(cases[i].s, cases[i].max), cases[i].nlen);
  }
}

static void check_strtok(void) {
  /* An array and not a literal, because strtok writes NULs into the text. Leading, doubled and
     trailing commas give no empty tokens. */
  char text[] = ",a,,b,";
  ctest_case("strtok");
  CHECK_STR(strtok(text, ","), "a");
  CHECK_STR(strtok(NULL, ","), "b");
  CHECK(strtok(NULL, ",") == NULL);
  /* Once the tokens run out, further calls must keep returning NULL. */
  CHECK(strtok(NULL, ",") == NULL);

  char only[] = ";;;";
  CHECK(strtok(only, ";") == NULL);

  char words[] = "  one two\tthree ";
  CHECK_STR(strtok(words, " \t"), "one");
  /* The delimiters are a set given anew on each call, so their order makes no difference. */
  CHECK_STR(strtok(NULL, "\t "), "two");
  CHECK_STR(strtok(NULL, " \t"), "three");
  CHECK(strtok(NULL, " \t") == NULL);

  /* Two independent positions with strtok_r. */
  ctest_case("strtok_r");
  char a[] = "x:y:z";
  char b[] = "1-2";
  char* sa = NULL;
  char* sb = NULL;
  /* The calls on a and b alternate on purpose: a position shared between them would continue in
     the wrong string. */
  CHECK_STR(strtok_r(a, ":", &sa), "x");
  CHECK_STR(strtok_r(b, "-", &sb), "1");
  CHECK_STR(strtok_r(NULL, ":", &sa), "y");
  CHECK_STR(strtok_r(NULL, "-", &sb), "2");
  CHECK_STR(strtok_r(NULL, ":", &sa), "z");
  CHECK(strtok_r(NULL, "-", &sb) == NULL);
  CHECK(strtok_r(NULL, ":", &sa) == NULL);
  /* Each delimiter used was overwritten by a NUL in place; the sixth byte is the array's own
     terminator. */
  CHECK_MEM(a, "x\0y\0z", 6);
}

static void check_duplicates(void) {
  static const char text[] = "duplicate me";
  ctest_case("strdup/strndup");
  char* d = strdup(text);
  CHECK(d != NULL && d != text);
  CHECK_STR(d, text);
  char* e = strdup("");
  CHECK_STR(e, "");
  /* The cut at 9 bytes falls inside the text, so the copy needs a terminator of its own; with 100
     the copy ends at the source's NUL. */
  char* f = strndup(text, 9);
  CHECK_STR(f, "duplicate");
  char* g = strndup(text, 100);
  CHECK_STR(g, text);
  char* h = strndup(text, 0);
  CHECK_STR(h, "");
  CHECK(d != e && e != f && f != g && g != h);
}

/* Each check sets up its own data, so their order is free. The result of ctest_finish becomes the
   exit status, so it has to come last. */
int main(void) {
  check_memcmp();
  check_memchr();
  check_copies();
  check_compare();
  check_search();
  check_strstr();
  check_lengths();
  check_strtok();
  check_duplicates();
  return ctest_finish();
}
