/* The printf family: formatted output to streams, descriptors and memory. */
#ifndef _BITS_PRINTF_H
#define _BITS_PRINTF_H

#include <features.h>
#include <stdarg.h>

#define __need_size_t
#include <stddef.h>

/* The stream type, opaque here; the stream layer defines the structure. */
#ifndef __DEFINED_FILE
#define __DEFINED_FILE
/* bits/scanf.h carries the same typedef behind the same guard, so whichever header comes first
   defines it. C before C11 rejects a repeated typedef. */
typedef struct __libc_file FILE;
#endif

#if defined(__GNUC__) && !defined(__TINYC__)
/* Lets the compiler check arguments against the format string. Both numbers count parameters from
   1: snprintf has its format third and its values from the fourth, hence (3, 4). */
#define __LIBC_PRINTF(format_index, first_argument) \
  __attribute__((__format__(__printf__, format_index, first_argument)))
#else
#define __LIBC_PRINTF(format_index, first_argument)
#endif

__BEGIN_DECLS

int printf(const char* __restrict format, ...) __LIBC_PRINTF(1, 2);
/* A second number of 0 means the values arrive in a va_list, so only the format string itself can
   be checked. */
int vprintf(const char* __restrict format, va_list ap) __LIBC_PRINTF(1, 0);
int fprintf(FILE* __restrict stream, const char* __restrict format, ...) __LIBC_PRINTF(2, 3);
int vfprintf(FILE* __restrict stream, const char* __restrict format, va_list ap)
    __LIBC_PRINTF(2, 0);
int dprintf(int fd, const char* __restrict format, ...) __LIBC_PRINTF(2, 3);
int vdprintf(int fd, const char* __restrict format, va_list ap) __LIBC_PRINTF(2, 0);
int snprintf(char* __restrict s, size_t n, const char* __restrict format, ...) __LIBC_PRINTF(3, 4);
int vsnprintf(char* __restrict s, size_t n, const char* __restrict format, va_list ap)
    __LIBC_PRINTF(3, 0);
int sprintf(char* __restrict s, const char* __restrict format, ...) __LIBC_PRINTF(2, 3);
int vsprintf(char* __restrict s, const char* __restrict format, va_list ap) __LIBC_PRINTF(2, 0);

__END_DECLS

#endif
