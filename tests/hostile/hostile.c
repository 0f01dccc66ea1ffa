/* Hostile guests: each case attacks the kernel through raw system calls and
 * checks that the kernel answered soundly. The kernel surviving the case to
 * print the closing line is part of every check. */
#include <stdint.h>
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

struct hostile_case {
  const char* name;
  void (*run)(void);
};

static const struct hostile_case cases[] = {
    {"link-length-overflow", link_length_overflow},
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
