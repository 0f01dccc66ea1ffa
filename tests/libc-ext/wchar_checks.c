/* Wide characters: UTF-8 conversions (restartable or not), wide strings and classes. */
#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>
#include <wctype.h>

#include "ctest.h"

/* The conversion results are size_t, which has no negative values, so the two failures take the
   top of the range and must be ruled out before a result is used as a length. INCOMPLETE means the
   bytes so far are a valid start and more are needed. */
#define INVALID ((size_t)-1)
#define INCOMPLETE ((size_t)-2)

/* The length n is kept apart from the literal because strlen cannot give it: one row passes a NUL
   byte as input, another passes none of its one byte. When result is a failure, value is not
   compared. */
struct DecodeCase {
  const char* name;
  const char* bytes;
  size_t n;
  size_t result;
  wchar_t value;
};

/* For E2 82 AC the payload bits are 0x2, 0x02 and 0x2C, and 0x2000 + 0x80 + 0x2C is 0x20AC. E0 80
   is INVALID rather than INCOMPLETE, since no third byte could make it valid. The literal "\xC3"
   "A" is split because a hex escape would otherwise take the A as another digit. */
static const struct DecodeCase decode_cases[] = {
    {"ascii", "A", 1, 1, 0x41},
    {"nul", "\0", 1, 0, 0},
    {"two bytes", "\xC2\xA2", 2, 2, 0xA2},
    {"three bytes", "\xE2\x82\xAC", 3, 3, 0x20AC},
    {"four bytes", "\xF0\x9F\x98\x80", 4, 4, 0x1F600},
    {"last code point", "\xF4\x8F\xBF\xBF", 4, 4, 0x10FFFF},
    {"only what is needed", "\xC3\xA9zz", 4, 2, 0xE9},
    {"cut short", "\xE2\x82", 2, INCOMPLETE, 0},
    {"nothing", "A", 0, INCOMPLETE, 0},
    {"stray continuation", "\x80", 1, INVALID, 0},
    {"overlong two", "\xC0\xAF", 2, INVALID, 0},
    {"overlong C1", "\xC1\xBF", 2, INVALID, 0},
    {"overlong three", "\xE0\x80\xAF", 3, INVALID, 0},
    {"overlong four", "\xF0\x8F\xBF\xBF", 4, INVALID, 0},
    {"surrogate", "\xED\xA0\x80", 3, INVALID, 0},
    {"beyond 10FFFF", "\xF4\x90\x80\x80", 4, INVALID, 0},
    {"lead F5", "\xF5\x80\x80\x80", 4, INVALID, 0},
    {"lead FF", "\xFF", 1, INVALID, 0},
    {"lead then ascii", "\xC3" "A", 2, INVALID, 0},
    {"invalid at second byte", "\xE0\x80", 2, INVALID, 0},
};

static void check_decode(void) {
  for (size_t i = 0; i < sizeof decode_cases / sizeof decode_cases[0]; ++i) {
    const struct DecodeCase* c = &decode_cases[i];
    ctest_case(c->name);
    mbstate_t state;
    memset(&state, 0, sizeof state);
    /* No row expects 0x5555, so a decoder that reports success without storing a character is
       noticed. */
    wchar_t wc = 0x5555;
    /* A successful call need not reset errno, so an EILSEQ left by an earlier row could otherwise
       satisfy the check below. */
    errno = 0;
    size_t r = mbrtowc(&wc, c->bytes, c->n, &state);
    CHECK_INT(r, c->result);
    if (r != INVALID && r != INCOMPLETE) CHECK_HEX(wc, c->value);
    if (r == INVALID) CHECK_INT(errno, EILSEQ);
    /* Only the bytes of a character cut short stay in the state. */
    CHECK_INT(mbsinit(&state) != 0, !(r == INCOMPLETE && c->n > 0));
    /* The non-restartable form: a cut-short character is an error there. */
    int expected = r == INVALID || r == INCOMPLETE ? -1 : (int)r;
    CHECK_INT(mbtowc(&wc, c->bytes, c->n), expected);
    CHECK_INT(mblen(c->bytes, c->n), expected);
  }
}

/* A character fed one byte at a time completes on its last byte. */
static void check_restart(void) {
  static const char* const texts[] = {"\xC2\xA2", "\xE2\x82\xAC", "\xF0\x9F\x98\x80"};
  static const wchar_t values[] = {0xA2, 0x20AC, 0x1F600};
  for (int t = 0; t < 3; ++t) {
    ctest_case(texts[t]);
    mbstate_t state;
    memset(&state, 0, sizeof state);
    size_t length = strlen(texts[t]);
    wchar_t wc = 0;
    /* Stops one byte short of the end: a four-byte character gets three INCOMPLETE answers here
       and its last byte below. */
    for (size_t i = 0; i + 1 < length; ++i) {
      CHECK_INT(mbrtowc(&wc, texts[t] + i, 1, &state), INCOMPLETE);
      CHECK(!mbsinit(&state));
    }
    /* The result is 1, not the character's full length, because it counts only the bytes this call
       used; the earlier ones are held in the state. */
    CHECK_INT(mbrtowc(&wc, texts[t] + length - 1, 1, &state), 1);
    CHECK_HEX(wc, values[t]);
    CHECK(mbsinit(&state));
  }
  ctest_case("bad continuation after a pause");
  mbstate_t state;
  memset(&state, 0, sizeof state);
  /* With no place to store a character the state still advances, so the next byte is judged as the
     second one after E0. */
  CHECK_INT(mbrtowc(NULL, "\xE0", 1, &state), INCOMPLETE);
  CHECK_INT(mbrtowc(NULL, "\x9F", 1, &state), INVALID); /* E0 9F is overlong */
  CHECK_INT(mbrlen("\xE2\x82\xAC", 3, NULL), 3);
  /* A null source asks for a reset to the initial state and answers 0, whatever the length
     argument. */
  CHECK_INT(mbrtowc(NULL, NULL, 0, NULL), 0);
}

static void check_encode(void) {
  /* Most rows sit on the edges where the encoded length changes: 0x7F takes one byte and 0x80 two,
     0x7FF two and 0x800 three, 0x10000 four. */
  static const struct {
    wchar_t c;
    const char* bytes;
  } cases[] = {{0x24, "$"},       {0x7F, "\x7F"},        {0x80, "\xC2\x80"},
               {0x7FF, "\xDF\xBF"}, {0x800, "\xE0\xA0\x80"}, {0xFFFD, "\xEF\xBF\xBD"},
               {0x10000, "\xF0\x90\x80\x80"}, {0x10FFFF, "\xF4\x8F\xBF\xBF"}};
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    ctest_case(cases[i].bytes);
    char out[8] = {0};
    size_t length = strlen(cases[i].bytes);
    CHECK_INT(wcrtomb(out, cases[i].c, NULL), length);
    CHECK_MEM(out, cases[i].bytes, length);
    CHECK_INT(wctomb(out, cases[i].c), length);
  }
  static const wchar_t bad[] = {0xD800, 0xDFFF, 0x110000, -1};
  for (int i = 0; i < 4; ++i) {
    ctest_case("unencodable");
    char out[8];
    errno = 0;
    CHECK_INT(wcrtomb(out, bad[i], NULL), INVALID);
    CHECK_INT(errno, EILSEQ);
    CHECK_INT(wctomb(out, bad[i]), -1);
  }
  CHECK_INT(wcrtomb(NULL, 0x20AC, NULL), 1); /* as for a NUL: resets */
  /* With a null buffer wctomb tells whether the encoding has shift states; 0 says that it has
     none. */
  CHECK_INT(wctomb(NULL, 0), 0);
  CHECK_INT(MB_CUR_MAX, 4);
  CHECK(MB_CUR_MAX <= MB_LEN_MAX);
}

static void check_strings_conversion(void) {
  ctest_case("mbstowcs");
  /* Nine characters in 14 bytes: six of one byte, one of two and two of three. The counts below
     rest on this. */
  const char* text = "h\xC3\xA9llo \xE4\xBD\xA0\xE5\xA5\xBD!";
  wchar_t wide[16];
  CHECK_INT(mbstowcs(NULL, text, 0), 9);
  CHECK_INT(mbstowcs(wide, text, 16), 9);
  static const wchar_t expected[] = {'h', 0xE9, 'l', 'l', 'o', ' ', 0x4F60, 0x597D, '!', 0};
  /* The array has ten elements, so the terminating NUL is compared too, although the returned
     count of 9 leaves it out. */
  CHECK_MEM(wide, expected, sizeof expected);
  wmemset(wide, 0x7777, 16);
  CHECK_INT(mbstowcs(wide, text, 3), 3); /* full: no NUL */
  CHECK_HEX(wide[3], 0x7777);
  CHECK_INT(mbstowcs(wide, "ok\xFFno", 16), INVALID);

  ctest_case("mbsrtowcs position");
  const char* src = text;
  mbstate_t state;
  memset(&state, 0, sizeof state);
  CHECK_INT(mbsrtowcs(wide, &src, 2, &state), 2);
  CHECK(src == text + 3); /* after h and the two bytes of e-acute */
  /* Seven of the nine characters remain. Reaching the NUL sets the source pointer to NULL, which
     tells a finished string from a full buffer. */
  CHECK_INT(mbsrtowcs(wide, &src, 16, &state), 7);
  CHECK(src == NULL);
  const char* bad = "ab\xC0\x80";
  /* On an invalid sequence the source pointer stops at the offending byte, past the a and b
     already converted. */
  CHECK_INT(mbsrtowcs(wide, &bad, 16, &state), INVALID);
  CHECK_STR(bad, "\xC0\x80");

  ctest_case("wcstombs");
  char out[32];
  CHECK_INT(wcstombs(NULL, expected, 0), 14);
  CHECK_INT(wcstombs(out, expected, sizeof out), 14);
  CHECK_STR(out, text);
  memset(out, 'x', sizeof out);
  /* A character that does not fit whole is not begun. */
  CHECK_INT(wcstombs(out, expected, 8), 7);
  /* The first six characters take 7 bytes and the next needs 3, so the eighth byte keeps the x
     from memset and no NUL is written. */
  CHECK_MEM(out, "h\xC3\xA9llo x", 8);
  static const wchar_t unencodable[] = {'a', 0xD800, 0};
  CHECK_INT(wcstombs(out, unencodable, sizeof out), INVALID);
  const wchar_t* from = expected;
  memset(&state, 0, sizeof state);
  CHECK_INT(wcsrtombs(out, &from, 3, &state), 3);
  CHECK(from == expected + 2);

  ctest_case("bytes");
  CHECK_INT(btowc('A'), 'A');
  CHECK_INT(btowc(0x80), WEOF);
  CHECK_INT(btowc(EOF), WEOF);
  CHECK_INT(wctob('z'), 'z');
  /* The value would fit in one byte, but its UTF-8 form takes two, so there is no single-byte
     answer. */
  CHECK_INT(wctob(0xE9), EOF);
}

static void check_wide_strings(void) {
  ctest_case("wide strings");
  /* The space after 4F60 ends the hex escape. That character is at index 5, "string" starts at 7
     and the terminator is at 13. */
  const wchar_t* s = L"wide \x4F60 string";
  CHECK_INT(wcslen(s), 13);
  CHECK_INT(wcslen(L""), 0);
  wchar_t buf[32];
  CHECK(wcscpy(buf, s) == buf);
  CHECK_INT(wcscmp(buf, s), 0);
  CHECK(wcscmp(L"a", L"b") < 0 && wcscmp(L"b", L"a") > 0);
  CHECK(wcscmp(L"\x10000", L"a") > 0); /* by value, not by bytes */
  CHECK(wcscmp(L"ab", L"abc") < 0);
  CHECK_INT(wcsncmp(L"abcX", L"abcY", 3), 0);
  CHECK(wcsncmp(L"abcX", L"abcY", 4) < 0);
  CHECK(wcschr(s, 0x4F60) == s + 5);
  CHECK(wcschr(s, 0) == s + 13);
  CHECK(wcschr(s, 'z') == NULL);
  CHECK(wcsrchr(s, 'i') == s + 10);
  CHECK(wcsstr(s, L"str") == s + 7);
  CHECK(wcsstr(s, L"") == s);
  CHECK(wcsstr(s, L"strings") == NULL);
  CHECK_INT(wcsspn(s, L"wdie"), 4);
  CHECK_INT(wcscspn(s, L" "), 4);
  wcscat(buf, L"!");
  CHECK_INT(wcslen(buf), 14);
  wchar_t fill[6];
  CHECK(wmemset(fill, 0x1234, 6) == fill);
  CHECK_HEX(fill[5], 0x1234);
  CHECK(wmemcpy(fill, L"abc", 3) == fill);
  CHECK_INT(wmemcmp(fill, L"abc", 3), 0);
  CHECK_HEX(fill[3], 0x1234);
  /* Source and destination overlap: a, b, c, 0x1234 moves up one place to give a, a, b, c, 0x1234.
     A plain forward copy would repeat the a. */
  wmemmove(fill + 1, fill, 4);
  CHECK_INT(wmemcmp(fill, L"aabc", 4), 0);
  CHECK(wmemchr(fill, 'c', 6) == fill + 3);
  wchar_t* copy = wcsdup(s);
  CHECK(copy != NULL && wcscmp(copy, s) == 0);
  free(copy);
}

/* The letters form a set, so their order is free, and a letter left out means the class must be
   refused. A character without a case mapping lists itself as upper and lower. */
struct ClassCase {
  wint_t c;
  const char* classes; /* letters: a alpha, d digit, s space, b blank, u upper, l lower,
                          p punct, c cntrl, g graph, r print, x xdigit */
  wint_t upper, lower;
};

/* Mappings need not be symmetric: 0x3C2 goes up to 0x3A3, which goes down to 0x3C3. The no-break
   space 0xA0 counts as punctuation, not space, and 0x5D0 is alphabetic with neither case. */
static const struct ClassCase class_cases[] = {
    {'A', "augrx", 'A', 'a'},     {'z', "alrg", 'Z', 'z'},      {'7', "dgrx", '7', '7'},
    {' ', "sbr", ' ', ' '},       {'\t', "sbc", '\t', '\t'},    {'\n', "sc", '\n', '\n'},
    {'!', "pgr", '!', '!'},        {0x7F, "c", 0x7F, 0x7F},      {0x85, "sc", 0x85, 0x85},
    {0xA0, "pgr", 0xA0, 0xA0},     {0xC9, "aurg", 0xC9, 0xE9},   {0xE9, "alrg", 0xC9, 0xE9},
    {0xD7, "pgr", 0xD7, 0xD7},     {0xDF, "alrg", 0xDF, 0xDF},   {0xFF, "alrg", 0x178, 0xFF},
    {0x178, "aurg", 0x178, 0xFF},  {0x141, "aurg", 0x141, 0x142}, {0x142, "alrg", 0x141, 0x142},
    {0x3A3, "aurg", 0x3A3, 0x3C3}, {0x3C2, "alrg", 0x3A3, 0x3C2}, {0x3C9, "alrg", 0x3A9, 0x3C9},
    {0x416, "aurg", 0x416, 0x436}, {0x451, "alrg", 0x401, 0x451}, {0x5D0, "arg", 0x5D0, 0x5D0},
    {0x2003, "sbr", 0x2003, 0x2003}, {0x2028, "sc", 0x2028, 0x2028}, {0x3000, "sbr", 0x3000, 0x3000},
    {0x4F60, "arg", 0x4F60, 0x4F60}, {0xFF21, "aurg", 0xFF21, 0xFF41}, {0x20AC, "pgr", 0x20AC, 0x20AC},
    {0xD800, "", 0xD800, 0xD800},  {0x110000, "", 0x110000, 0x110000}, {WEOF, "", WEOF, WEOF},
};

static void check_classes(void) {
  /* This string, class_names and got are parallel and must keep the same order: index 5 is p,
     "punct" and iswpunct. The order differs from that of the letters listed in ClassCase. */
  static const char names[] = "adsbuplcgrx";
  static const char* const class_names[] = {"alpha", "digit", "space", "blank",
                                            "upper", "punct", "lower", "cntrl",
                                            "graph", "print", "xdigit"};
  for (size_t i = 0; i < sizeof class_cases / sizeof class_cases[0]; ++i) {
    const struct ClassCase* c = &class_cases[i];
    ctest_case(c->classes[0] ? c->classes : "none");
    int got[11] = {iswalpha(c->c), iswdigit(c->c), iswspace(c->c), iswblank(c->c),
                   iswupper(c->c), iswpunct(c->c), iswlower(c->c), iswcntrl(c->c),
                   iswgraph(c->c), iswprint(c->c), iswxdigit(c->c)};
    for (int k = 0; k < 11; ++k) {
      int want = strchr(c->classes, names[k]) != NULL;
      /* The class functions may return any nonzero value for true, so the result is reduced to 0
         or 1 before comparing. */
      if ((got[k] != 0) != want) {
        /* For class index 5 the second value is -6; subtracting 1 keeps index 0 from giving a
           plain 0. */
        CHECK_INT(c->c, -(long long)k - 1); /* names the code point and the class */
      }
      /* The lookup by name must agree with the table as well as the direct function does. */
      CHECK_INT(iswctype(c->c, wctype(class_names[k])) != 0, want);
    }
    CHECK_INT(iswalnum(c->c) != 0, got[0] || got[1]);
    CHECK_HEX(towupper(c->c), c->upper);
    CHECK_HEX(towlower(c->c), c->lower);
    CHECK_HEX(towctrans(c->c, wctrans("toupper")), c->upper);
  }
  CHECK_INT(wctype("nonsense"), 0);
  CHECK_INT(wctrans("nonsense"), 0);
}

int main(void) {
  check_decode();
  check_restart();
  check_encode();
  check_strings_conversion();
  check_wide_strings();
  check_classes();
  return ctest_finish();
}
