/* Compiler adaptation shared by every public header. */
#ifndef _FEATURES_H
#define _FEATURES_H

#ifdef __cplusplus
#define __BEGIN_DECLS extern "C" {
#define __END_DECLS }
#else
#define __BEGIN_DECLS
#define __END_DECLS
#endif

/* gcc and tcc know __restrict in every mode; anything else older than C99 gets nothing. */
#if !defined(__GNUC__) && !defined(__TINYC__)
#if defined(__STDC_VERSION__) && __STDC_VERSION__ >= 199901L
#define __restrict restrict
#else
#define __restrict
#endif
#endif

#if defined(__GNUC__) || defined(__TINYC__)
#define __LIBC_NORETURN __attribute__((__noreturn__))
#else
#define __LIBC_NORETURN
#endif

#endif
