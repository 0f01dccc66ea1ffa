/* Wide characters and strings. A wchar_t holds one Unicode code point. The system has one
 * locale, "C", and its multibyte encoding is UTF-8: a character takes 1 to 4 bytes
 * (MB_CUR_MAX is 4); surrogates, code points above 0x10FFFF, overlong forms and stray
 * continuation bytes are invalid (EILSEQ). */
#ifndef _WCHAR_H
#define _WCHAR_H

#include <features.h>

#define __need_size_t
#define __need_wchar_t
#define __need_NULL
#include <stddef.h>

#include <bits/wint.h>

#ifndef WCHAR_MAX
#define WCHAR_MIN (-WCHAR_MAX - 1)
#define WCHAR_MAX 0x7fffffff
#endif

/* Conversion state between calls: the bytes still missing from a character, its lead
 * byte and the value so far. All zero is the initial state. */
typedef struct {
  unsigned __missing;
  unsigned __lead;
  unsigned __value;
} mbstate_t;

__BEGIN_DECLS

size_t wcslen(const wchar_t* s);
size_t wcsnlen(const wchar_t* s, size_t max);
wchar_t* wcscpy(wchar_t* __restrict dest, const wchar_t* __restrict src);
wchar_t* wcsncpy(wchar_t* __restrict dest, const wchar_t* __restrict src, size_t n);
wchar_t* wcscat(wchar_t* __restrict dest, const wchar_t* __restrict src);
wchar_t* wcsncat(wchar_t* __restrict dest, const wchar_t* __restrict src, size_t n);
int wcscmp(const wchar_t* left, const wchar_t* right);
int wcsncmp(const wchar_t* left, const wchar_t* right, size_t n);
int wcscoll(const wchar_t* left, const wchar_t* right);
wchar_t* wcschr(const wchar_t* s, wchar_t c);
wchar_t* wcsrchr(const wchar_t* s, wchar_t c);
size_t wcsspn(const wchar_t* s, const wchar_t* accept);
size_t wcscspn(const wchar_t* s, const wchar_t* reject);
wchar_t* wcspbrk(const wchar_t* s, const wchar_t* accept);
wchar_t* wcsstr(const wchar_t* haystack, const wchar_t* needle);
wchar_t* wcsdup(const wchar_t* s);

wchar_t* wmemcpy(wchar_t* __restrict dest, const wchar_t* __restrict src, size_t n);
wchar_t* wmemmove(wchar_t* dest, const wchar_t* src, size_t n);
wchar_t* wmemset(wchar_t* dest, wchar_t c, size_t n);
int wmemcmp(const wchar_t* left, const wchar_t* right, size_t n);
wchar_t* wmemchr(const wchar_t* s, wchar_t c, size_t n);

wint_t btowc(int c);
int wctob(wint_t c);
int mbsinit(const mbstate_t* state);
size_t mbrlen(const char* __restrict s, size_t n, mbstate_t* __restrict state);
size_t mbrtowc(wchar_t* __restrict wc, const char* __restrict s, size_t n,
               mbstate_t* __restrict state);
size_t wcrtomb(char* __restrict s, wchar_t wc, mbstate_t* __restrict state);
size_t mbsrtowcs(wchar_t* __restrict dest, const char** __restrict src, size_t n,
                 mbstate_t* __restrict state);
size_t wcsrtombs(char* __restrict dest, const wchar_t** __restrict src, size_t n,
                 mbstate_t* __restrict state);

__END_DECLS

#endif
