/* Hostile guests: each case attacks the kernel through raw system calls and
 * checks that the kernel answered soundly. The kernel surviving the case to
 * print the closing line is part of every check. */
#include <stdint.h>
#include <stddef.h>
#include <string.h>

#include "ctest.h"
#include "raw.h"

/* A pending symbolic link takes a length that wraps any sum with its target. */
static void link_length_overflow(void) {
  long fd = raw_open("pending", RAW_O_NO_FOLLOW | RAW_O_CREAT | RAW_O_EXCL | RAW_O_WRONLY);
  CHECK(fd >= 0);
  static const unsigned long lengths[] = {~0ul, ~0ul - 1, 1ul << 63};
  CHECK_INT(raw3(RAW_WRITE, fd, (unsigned long)"t", 1), 1);
  for (unsigned i = 0; i < sizeof lengths / sizeof lengths[0]; ++i)
    CHECK_INT(raw3(RAW_WRITE, fd, (unsigned long)"x", lengths[i]), -36);
  CHECK_INT(raw3(RAW_CLOSE, fd, 0, 0), 0);
}

/* The whole of rax is the call number: set high bits make no known call. */
static void wide_call_numbers(void) {
  static const unsigned long numbers[] = {(1ul << 32) + RAW_GETPID, 1ul << 63, (1ul << 32) | RAW_EXIT,
                                          0xFFFFFFFF00000008ul, 64};
  for (unsigned i = 0; i < sizeof numbers / sizeof numbers[0]; ++i)
    CHECK_INT(raw6(numbers[i], 7, 0, 0, 0, 0, 0), -38);
}

/* Ends CHILD and checks that it had not ended on its own. */
static void expect_still_waiting(long child) {
  long status = 0;
  CHECK_INT(raw3(RAW_WAITPID, child, (unsigned long)&status, 1), 0);
  CHECK_INT(raw3(RAW_KILL, child, 9, 0), 0);
  CHECK_INT(raw3(RAW_WAITPID, child, (unsigned long)&status, 0), child);
  CHECK_INT(status, -9);
}

/* Time limits so long that any sum with the clock overflows mean "never". */
static void huge_deadlines(void) {
  static int futex_word;
  int fds_made = 0;
  unsigned long pipe_fds[2];
  CHECK_INT(raw3(RAW_PIPE, (unsigned long)pipe_fds, 0, 0), 0);
  fds_made = 1;
  for (int which = 0; which < 3 && fds_made; ++which) {
    long child = raw3(RAW_FORK, 0, 0, 0);
    if (child == 0) {
      if (which == 0) raw3(RAW_SLEEP_MS, ~0ul, 0, 0);
      if (which == 1) raw6(RAW_FUTEX_WAIT, (unsigned long)&futex_word, 0, ~0ul, 1, 0, 0);
      if (which == 2) {
        struct { int fd; unsigned short events, revents; } entry = {(int)pipe_fds[0], 1, 0};
        raw3(RAW_POLL, (unsigned long)&entry, 1, 0x7FFFFFFFFFFFFFFFul);
      }
      raw3(RAW_EXIT, 3, 0, 0);
    }
    CHECK(child > 0);
    raw3(RAW_SLEEP_MS, 100, 0, 0);
    expect_still_waiting(child);
  }
}

/* A directory listing is one name per line: a name holding a line feed must
 * not forge entries. */
static void line_feed_names(void) {
  long fd = raw_open("/forged\nvictim", RAW_O_CREAT | RAW_O_WRONLY);
  if (fd >= 0) raw3(RAW_CLOSE, fd, 0, 0);
  CHECK(raw3(RAW_CLOSE, raw_open("/plain", RAW_O_CREAT | RAW_O_WRONLY), 0, 0) == 0);
  char listing[256];
  long dir = raw_open("/", 0);
  long n = raw3(RAW_READ, dir, (unsigned long)listing, sizeof listing - 1);
  CHECK(n > 0);
  listing[n > 0 ? n : 0] = 0;
  CHECK(strstr(listing, "plain\n") != NULL);
  CHECK(strstr(listing, "victim") == NULL);
  CHECK(strstr(listing, "forged") == NULL);
}

/* A decoded port instruction is used again only while its bytes are the same:
 * the site first holds `in $0x80, %al`, then `in %dx, %eax` and a nop. */
__asm__(".pushsection .patchable,\"awx\",@progbits\n"
        ".globl port_site\n"
        "port_site:\n"
        "  xor %eax, %eax\n"
        "port_insn:\n"
        "  in $0x80, %al\n"
        "  nop\n"
        "  ret\n"
        ".globl port_insn\n"
        ".popsection\n");
extern unsigned long port_site(void);
extern unsigned char port_insn[];

static void port_decode_recheck(void) {
  CHECK_INT(raw3(22, 0, 0, 0), 0); /* iopl */
  CHECK_HEX(port_site() & 0xFFFFFFFF, 0xFF);
  port_insn[0] = 0xED; /* in %dx, %eax */
  port_insn[1] = 0x90;
  __asm__ volatile("" ::: "memory");
  CHECK_HEX(port_site() & 0xFFFFFFFF, 0xFFFFFFFF);
}

struct hostile_case {
  const char* name;
  void (*run)(void);
};

static const struct hostile_case cases[] = {
    {"link-length-overflow", link_length_overflow},
    {"wide-call-numbers", wide_call_numbers},
    {"huge-deadlines", huge_deadlines},
    {"line-feed-names", line_feed_names},
    {"port-decode-recheck", port_decode_recheck},
};

int main(int argc, char** argv) {
  for (unsigned i = 0; argc > 1 && i < sizeof cases / sizeof cases[0]; ++i) {
    if (strcmp(argv[1], cases[i].name) != 0) continue;
    cases[i].run();
    return ctest_finish();
  }
  ctest_print("no such case\n");
  return 2;
}
