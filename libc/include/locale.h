/* Locales: the "C" locale is the only one. */
#ifndef _LOCALE_H
#define _LOCALE_H

#include <features.h>

#define __need_NULL
#include <stddef.h>

/* setlocale gives the same answer for every category, since its definition ignores that argument. */
#define LC_CTYPE 0
#define LC_NUMERIC 1
#define LC_TIME 2
#define LC_COLLATE 3
#define LC_MONETARY 4
#define LC_MESSAGES 5
#define LC_ALL 6

/* The initializer in locale.cpp fills this by position, ten strings and then fourteen chars, so
   moving or adding a member here means changing that list too. */
struct lconv {
  char* decimal_point;
  char* thousands_sep;
  char* grouping;
  char* int_curr_symbol;
  char* currency_symbol;
  char* mon_decimal_point;
  char* mon_thousands_sep;
  char* mon_grouping;
  char* positive_sign;
  char* negative_sign;
  char int_frac_digits;
  char frac_digits;
  char p_cs_precedes;
  char p_sep_by_space;
  char n_cs_precedes;
  char n_sep_by_space;
  char p_sign_posn;
  char n_sign_posn;
  char int_p_cs_precedes;
  char int_p_sep_by_space;
  char int_n_cs_precedes;
  char int_n_sep_by_space;
  char int_p_sign_posn;
  char int_n_sign_posn;
};

__BEGIN_DECLS

char* setlocale(int category, const char* name);
/* Each call returns the same static object, so callers must not free it. */
struct lconv* localeconv(void);

__END_DECLS

#endif
