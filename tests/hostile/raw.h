/* Raw system calls for guests that speak to the kernel directly, with every
 * argument exactly as given: no library wrapper checks or changes them. */
#ifndef HOSTILE_RAW_H
#define HOSTILE_RAW_H

static inline long raw6(unsigned long n, unsigned long a, unsigned long b, unsigned long c,
                        unsigned long d, unsigned long e, unsigned long f) {
  register unsigned long r10 __asm__("r10") = d;
  register unsigned long r8 __asm__("r8") = e;
  register unsigned long r9 __asm__("r9") = f;
  long result;
  __asm__ volatile("syscall"
                   : "=a"(result)
                   : "a"(n), "D"(a), "S"(b), "d"(c), "r"(r10), "r"(r8), "r"(r9)
                   : "rcx", "r11", "memory");
  return result;
}

static inline long raw3(unsigned long n, unsigned long a, unsigned long b, unsigned long c) {
  return raw6(n, a, b, c, 0, 0, 0);
}

/* Call numbers and flags of the kernel interface. */
enum {
  RAW_EXIT = 0, RAW_OPEN = 1, RAW_CLOSE = 2, RAW_READ = 3, RAW_WRITE = 4, RAW_LSEEK = 5,
  RAW_WAITPID = 7, RAW_GETPID = 8, RAW_SLEEP_MS = 10, RAW_BRK = 11, RAW_UNLINK = 12,
  RAW_FSTAT = 13, RAW_CLOCK_MS = 15, RAW_KILL = 16, RAW_MKDIR = 17, RAW_CHDIR = 18,
  RAW_GETCWD = 19, RAW_PIPE = 20, RAW_GETUID = 29, RAW_SETUID = 30, RAW_CHMOD = 31,
  RAW_FORK = 32, RAW_EXECVE = 33, RAW_FUTEX_WAIT = 41, RAW_MAP_ANON = 43, RAW_MUNMAP = 44,
  RAW_POLL = 46, RAW_MPROTECT = 51
};

/* Page protections of mprotect. */
#define RAW_PROT_READ 1ul
#define RAW_PROT_WRITE 2ul
#define RAW_PROT_EXEC 4ul
#define RAW_O_WRONLY 0x1ul
#define RAW_O_RDWR 0x2ul
#define RAW_O_CREAT 0x40ul
#define RAW_O_EXCL 0x80ul
#define RAW_O_TRUNC 0x200ul
#define RAW_O_NONBLOCK 0x800ul
#define RAW_O_NO_FOLLOW 0x40000000ul

static inline unsigned long raw_strlen(const char* s) {
  unsigned long n = 0;
  while (s[n]) ++n;
  return n;
}

/* open(path, flags) with the path's length counted here. */
static inline long raw_open(const char* path, unsigned long flags) {
  return raw3(RAW_OPEN, (unsigned long)path, raw_strlen(path), flags);
}

#endif
