/* Limits of the x86-64 LP64 model; the values agree with the compiler's own <limits.h>. */
#ifndef _LIMITS_H
#define _LIMITS_H

#define CHAR_BIT 8
#define SCHAR_MIN (-128)
#define SCHAR_MAX 127
#define UCHAR_MAX 255
#ifdef __CHAR_UNSIGNED__
/* The compiler predefines __CHAR_UNSIGNED__ when plain char is unsigned, for example under gcc's
   -funsigned-char, so these limits follow the build option. */
#define CHAR_MIN 0
#define CHAR_MAX UCHAR_MAX
#else
#define CHAR_MIN SCHAR_MIN
#define CHAR_MAX SCHAR_MAX
#endif
#define MB_LEN_MAX 16

#define SHRT_MIN (-32768)
#define SHRT_MAX 32767
#define USHRT_MAX 65535
/* Written as a subtraction because 2147483648 does not fit in an int: -2147483648 would be a
   negated long, giving the macro the wrong type. */
#define INT_MIN (-INT_MAX - 1)
#define INT_MAX 2147483647
#define UINT_MAX 4294967295U
#define LONG_MIN (-LONG_MAX - 1L)
#define LONG_MAX 9223372036854775807L
#define ULONG_MAX 18446744073709551615UL
#define LLONG_MIN (-LLONG_MAX - 1LL)
#define LLONG_MAX 9223372036854775807LL
#define ULLONG_MAX 18446744073709551615ULL

#define SSIZE_MAX LONG_MAX
#define PATH_MAX 4096
#define NAME_MAX 255
#define PIPE_BUF 4096
#define ARG_MAX 5120
#define OPEN_MAX 64
#define IOV_MAX 1024
#define PAGESIZE 4096
#define PAGE_SIZE PAGESIZE
#define HOST_NAME_MAX 255
#define LOGIN_NAME_MAX 256
#define NGROUPS_MAX 1
#define LINE_MAX 4096

#endif
