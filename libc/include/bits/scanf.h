/* The scanf family: formatted input from strings and streams. */
#ifndef _BITS_SCANF_H
#define _BITS_SCANF_H

#include <features.h>
#include <stdarg.h>

/* The stream type, opaque here; the stream layer defines the structure. */
#ifndef __DEFINED_FILE
#define __DEFINED_FILE
typedef struct __libc_file FILE;
#endif

#if defined(__GNUC__) && !defined(__TINYC__)
#define __LIBC_SCANF(format_index, first_argument) \
  __attribute__((__format__(__scanf__, format_index, first_argument)))
#else
#define __LIBC_SCANF(format_index, first_argument)
#endif

__BEGIN_DECLS

int scanf(const char* __restrict format, ...) __LIBC_SCANF(1, 2);
int fscanf(FILE* __restrict stream, const char* __restrict format, ...) __LIBC_SCANF(2, 3);
int sscanf(const char* __restrict s, const char* __restrict format, ...) __LIBC_SCANF(2, 3);
int vsscanf(const char* __restrict s, const char* __restrict format, va_list ap) __LIBC_SCANF(2, 0);
int vfscanf(FILE* __restrict stream, const char* __restrict format, va_list ap) __LIBC_SCANF(2, 0);
int vscanf(const char* __restrict format, va_list ap) __LIBC_SCANF(1, 0);

__END_DECLS

#endif
