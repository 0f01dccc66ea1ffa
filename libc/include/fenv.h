/* The floating-point environment: exception flags and rounding direction, kept alike in
 * the SSE unit (float and double) and the x87 unit (long double). */
#ifndef _FENV_H
#define _FENV_H

#include <features.h>

#define FE_INVALID 0x01
#define FE_DIVBYZERO 0x04
#define FE_OVERFLOW 0x08
#define FE_UNDERFLOW 0x10
#define FE_INEXACT 0x20
#define FE_ALL_EXCEPT (FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW | FE_UNDERFLOW | FE_INEXACT)

#define FE_TONEAREST 0x000
#define FE_DOWNWARD 0x400
#define FE_UPWARD 0x800
#define FE_TOWARDZERO 0xc00

typedef unsigned short fexcept_t;

typedef struct {
  unsigned int __x87[7]; /* as fnstenv stores it */
  unsigned int __mxcsr;
} fenv_t;

/* The environment at program start: round to nearest, no flags, no traps. */
#define FE_DFL_ENV ((const fenv_t*)-1)

__BEGIN_DECLS

int feclearexcept(int excepts);
int fegetexceptflag(fexcept_t* flags, int excepts);
int feraiseexcept(int excepts);
int fesetexceptflag(const fexcept_t* flags, int excepts);
int fetestexcept(int excepts);
int fegetround(void);
int fesetround(int round);
int fegetenv(fenv_t* env);
int feholdexcept(fenv_t* env);
int fesetenv(const fenv_t* env);
int feupdateenv(const fenv_t* env);

__END_DECLS

#endif
