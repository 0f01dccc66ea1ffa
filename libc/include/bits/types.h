/* The integer types that several headers share, each defined once. */
#ifndef _BITS_TYPES_H
#define _BITS_TYPES_H

#define __need_size_t
#define __need_NULL
#include <stddef.h>

/* tcc's <stddef.h> already defines ssize_t as a long. */
#if !defined(__TINYC__) && !defined(__DEFINED_ssize_t)
#define __DEFINED_ssize_t
typedef long ssize_t;
#endif

#ifndef __DEFINED_off_t
#define __DEFINED_off_t
typedef long off_t;
typedef long off64_t;
typedef int pid_t;
typedef unsigned int uid_t;
typedef unsigned int gid_t;
typedef unsigned int mode_t;
typedef unsigned long dev_t;
typedef unsigned long ino_t;
typedef unsigned long nlink_t;
typedef long blksize_t;
typedef long blkcnt_t;
typedef long time_t;
typedef long suseconds_t;
typedef unsigned int useconds_t;
typedef long clock_t;
typedef int clockid_t;
typedef int id_t;
#endif

#endif
