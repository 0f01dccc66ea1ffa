/* The public headers: they compile together as strict C99, their types agree with the
 * compiler's own idea of them, and the kernel-facing layouts have their fixed shapes. */
#include <assert.h>
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <features.h>
#include <fenv.h>
#include <grp.h>
#include <inttypes.h>
#include <limits.h>
#include <locale.h>
#include <math.h>
#include <poll.h>
#include <pwd.h>
#include <setjmp.h>
#include <signal.h>
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>
#include <utime.h>
#include <wchar.h>
#include <wctype.h>

#include "ctest.h"

/* A compile-time check that also works in C99. */
#define STATIC_CHECK(name, cond) typedef char name[(cond) ? 1 : -1]

/* A false condition gives an array type of size -1, which does not compile, so these lines need no
   code at run time. The right-hand sides are macros the compiler predefines. */
STATIC_CHECK(char_bit, CHAR_BIT == __CHAR_BIT__);
STATIC_CHECK(schar_max, SCHAR_MAX == __SCHAR_MAX__);
STATIC_CHECK(shrt_max, SHRT_MAX == __SHRT_MAX__);
STATIC_CHECK(int_max, INT_MAX == __INT_MAX__);
STATIC_CHECK(long_max, LONG_MAX == __LONG_MAX__);
STATIC_CHECK(llong_max, LLONG_MAX == __LONG_LONG_MAX__);
/* Written as a subtraction because 2147483648 does not fit in an int and so cannot simply be
   negated. */
STATIC_CHECK(int_min, INT_MIN == -__INT_MAX__ - 1);
/* The U suffix makes the arithmetic unsigned: 2147483647 * 2 + 1 gives 4294967295, where signed
   arithmetic would overflow. */
STATIC_CHECK(uint_max, UINT_MAX == __INT_MAX__ * 2U + 1U);
STATIC_CHECK(ulong_max, ULONG_MAX == __LONG_MAX__ * 2UL + 1UL);
STATIC_CHECK(size_max, SIZE_MAX == __SIZE_MAX__);
STATIC_CHECK(ptrdiff_max, PTRDIFF_MAX == __PTRDIFF_MAX__);
STATIC_CHECK(intmax_max, INTMAX_MAX == __INTMAX_MAX__);
STATIC_CHECK(uintmax_max, UINTMAX_MAX == __UINTMAX_MAX__);
/* The width of the fast types is the implementation's choice, so the header has to follow the
   compiler and cannot derive it from the name. */
STATIC_CHECK(int_fast16_max, INT_FAST16_MAX == __INT_FAST16_MAX__);
STATIC_CHECK(int_fast32_max, INT_FAST32_MAX == __INT_FAST32_MAX__);
STATIC_CHECK(uint_fast16_max, UINT_FAST16_MAX == __UINT_FAST16_MAX__);
STATIC_CHECK(wchar_max, WCHAR_MAX == __WCHAR_MAX__);
STATIC_CHECK(sig_atomic_max, SIG_ATOMIC_MAX == __SIG_ATOMIC_MAX__);
/* The compiler has no macro for this limit or the next, so they are compared with plain numbers. */
STATIC_CHECK(path_max, PATH_MAX == 4096);
STATIC_CHECK(rand_max, RAND_MAX == 2147483647);

/* The same types as the compiler's: a pointer to one converts to a pointer to the other
 * only when they are the very same type. */
static __INT64_TYPE__* int64_same = (int64_t*)0;
/* Equal size is not enough: long and long long may both have 64 bits and still be different types,
   which would break printf formats and function declarations. */
static __UINT64_TYPE__* uint64_same = (uint64_t*)0;
static __INT32_TYPE__* int32_same = (int32_t*)0;
static __UINT8_TYPE__* uint8_same = (uint8_t*)0;
static __INTPTR_TYPE__* intptr_same = (intptr_t*)0;
static __UINTPTR_TYPE__* uintptr_same = (uintptr_t*)0;
static __INTMAX_TYPE__* intmax_same = (intmax_t*)0;
static __INT_FAST16_TYPE__* fast16_same = (int_fast16_t*)0;
static __UINT_LEAST16_TYPE__* least16_same = (uint_least16_t*)0;
static __SIZE_TYPE__* size_same = (size_t*)0;
/* There is no predefined macro for ssize_t; it is held to the signed type the compiler uses for
   pointer differences. */
static __PTRDIFF_TYPE__* ssize_same = (ssize_t*)0;

int main(void) {
  /* The pointers are null by their initialisers. The real test was that those initialisers
     compiled. */
  CHECK(int64_same == 0 && uint64_same == 0 && int32_same == 0 && uint8_same == 0);
  CHECK(intptr_same == 0 && uintptr_same == 0 && intmax_same == 0 && fast16_same == 0);
  CHECK(least16_same == 0 && size_same == 0 && ssize_same == 0);

  /* struct stat, field by field. */
  CHECK_INT(offsetof(struct stat, st_dev), 0);
  CHECK_INT(offsetof(struct stat, st_ino), 8);
  CHECK_INT(offsetof(struct stat, st_mode), 16);
  /* st_mode ends at 20 and this field begins at 24, so four bytes of padding belong to the layout. */
  CHECK_INT(offsetof(struct stat, st_nlink), 24);
  CHECK_INT(offsetof(struct stat, st_uid), 32);
  CHECK_INT(offsetof(struct stat, st_gid), 36);
  CHECK_INT(offsetof(struct stat, st_size), 40);
  CHECK_INT(offsetof(struct stat, st_blksize), 48);
  CHECK_INT(offsetof(struct stat, st_blocks), 56);
  /* The three times take 16 bytes each, at 64, 80 and 96, and so end at 112, the size of the whole
     structure. */
  CHECK_INT(offsetof(struct stat, st_atim), 64);
  CHECK_INT(offsetof(struct stat, st_mtim), 80);
  CHECK_INT(offsetof(struct stat, st_ctim), 96);
  CHECK_INT(sizeof(struct stat), 112);
  CHECK_INT(sizeof(struct timespec), 16);

  /* A 4-byte descriptor and two 2-byte event masks, without padding. */
  CHECK_INT(sizeof(struct pollfd), 8);
  CHECK_INT(offsetof(struct pollfd, events), 4);
  CHECK_INT(offsetof(struct pollfd, revents), 6);
  CHECK_INT(offsetof(struct dirent, d_type), 8);
  /* sizeof does not evaluate its operand, so the null pointer is never followed. The array holds a
     name of 255 bytes and its terminator. */
  CHECK_INT(sizeof(((struct dirent*)0)->d_name), 256);
  /* 8 bytes give one bit to each of 64 signals. */
  CHECK_INT(sizeof(sigset_t), 8);
  /* Two 16-byte times and fourteen 8-byte counters: 32 + 112 = 144. */
  CHECK_INT(sizeof(struct rusage), 144);
  CHECK_INT(offsetof(struct flock, l_type), 0);

  /* The values that cross into the kernel. */
  static const struct {
    const char* name;
    /* Signed, because AT_FDCWD is negative. */
    long value;
    long want;
  } constants[] = {
      {"O_RDONLY", O_RDONLY, 0},
      {"O_WRONLY", O_WRONLY, 1},
      {"O_RDWR", O_RDWR, 2},
      {"O_CREAT", O_CREAT, 0x40},
      {"O_EXCL", O_EXCL, 0x80},
      {"O_NOCTTY", O_NOCTTY, 0x100},
      {"O_TRUNC", O_TRUNC, 0x200},
      {"O_DIRECTORY", O_DIRECTORY, 0x10000},
      {"O_CLOEXEC", O_CLOEXEC, 0x80000},
      {"F_DUPFD_CLOEXEC", F_DUPFD_CLOEXEC, 1030},
      {"AT_FDCWD", AT_FDCWD, -100},
      {"AT_SYMLINK_NOFOLLOW", AT_SYMLINK_NOFOLLOW, 0x100},
      {"MAP_SHARED", MAP_SHARED, 1},
      {"MAP_FIXED", MAP_FIXED, 0x10},
      {"MAP_ANONYMOUS", MAP_ANONYMOUS, 0x20},
      {"PROT_WRITE", PROT_WRITE, 2},
      {"WNOHANG", WNOHANG, 1},
      {"S_IFLNK", S_IFLNK, 0xA000},
      {"S_IFDIR", S_IFDIR, 0x4000},
      {"S_IFCHR", S_IFCHR, 0x2000},
      {"DT_DIR", DT_DIR, 4},
      {"SIGABRT", SIGABRT, 6},
      {"_SC_PAGESIZE", _SC_PAGESIZE, 30},
      {"_SC_CLK_TCK", _SC_CLK_TCK, 2},
      {"ENAMETOOLONG", ENAMETOOLONG, 36},
      {"EHWPOISON", EHWPOISON, 133},
  };
  for (unsigned i = 0; i < sizeof constants / sizeof constants[0]; ++i) {
    /* Names the constant, since the check itself sees only two numbers from the table. */
    ctest_case(constants[i].name);
    CHECK_INT(constants[i].value, constants[i].want);
  }
  ctest_case(0);

  /* The wait-status macros over the library's encoding. */
  CHECK(WIFEXITED(0x300) && WEXITSTATUS(0x300) == 3);
  /* The exit status sits in bits 8 to 15 and the signal in the low seven bits. 0x300 is therefore
     exit status 3 with no signal, and 9 is death by signal 9. */
  CHECK(!WIFSIGNALED(0x300));
  CHECK(WIFSIGNALED(9) && WTERMSIG(9) == 9 && !WIFEXITED(9));
  /* mmap reports failure with this value and not with a null pointer, so callers must compare with
     MAP_FAILED. */
  CHECK(MAP_FAILED == (void*)-1);
  return ctest_finish();
}
