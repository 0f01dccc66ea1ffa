/* Wide-character classes and case. ASCII is classified as <ctype.h> does in the "C"
 * locale. Beyond it: letters of the Latin, Greek, Cyrillic, Armenian, Hebrew, Arabic,
 * Devanagari and Thai blocks, kana, CJK ideographs, Hangul syllables and fullwidth Latin
 * count as alphabetic; case pairs are those of Latin-1, Latin Extended-A, Latin Extended
 * Additional, Greek, Cyrillic, Armenian and fullwidth Latin; the Unicode spaces (not the
 * no-break ones) are spaces; C0, DEL, C1 and the line and paragraph separators are
 * controls; every other valid code point is printable. */
#ifndef _WCTYPE_H
#define _WCTYPE_H

#include <features.h>

#include <bits/wint.h>

typedef int wctrans_t;

__BEGIN_DECLS

int iswalnum(wint_t c);
int iswalpha(wint_t c);
int iswblank(wint_t c);
int iswcntrl(wint_t c);
int iswdigit(wint_t c);
int iswgraph(wint_t c);
int iswlower(wint_t c);
int iswprint(wint_t c);
int iswpunct(wint_t c);
int iswspace(wint_t c);
int iswupper(wint_t c);
int iswxdigit(wint_t c);
wctype_t wctype(const char* name);
int iswctype(wint_t c, wctype_t type);

wint_t towlower(wint_t c);
wint_t towupper(wint_t c);
wctrans_t wctrans(const char* name);
wint_t towctrans(wint_t c, wctrans_t transform);

__END_DECLS

#endif
