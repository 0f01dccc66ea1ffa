/* The wide-character types that <wchar.h> and <wctype.h> share, each defined once. */
#ifndef _BITS_WINT_H
#define _BITS_WINT_H

#ifndef __DEFINED_wint_t
#define __DEFINED_wint_t
typedef unsigned int wint_t;
#endif

typedef unsigned long wctype_t;

#define WEOF ((wint_t)-1)

#endif
