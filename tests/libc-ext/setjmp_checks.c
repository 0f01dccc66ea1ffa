/* Non-local jumps across frames, the values they deliver, and the signal mask that
 * sigsetjmp keeps (read and set through the raw call 48). */
#include <errno.h>
#include <setjmp.h>
#include <string.h>

#include "ctest.h"

enum { MASK_BLOCK = 0, MASK_UNBLOCK = 1, MASK_SET = 2 };

/* Call 48: how, mask; the mask it replaces, or a negated error. */
static long raw_sigprocmask(long how, unsigned long mask) {
  long ret;
  __asm__ volatile("syscall"
                   : "=a"(ret)
                   : "a"(48L), "D"(how), "S"(mask), "d"(0L)
                   : "rcx", "r11", "memory");
  return ret;
}

static jmp_buf outer;
static int depth_reached;

static void descend(int depth, int value) {
  char frame[64]; /* every frame takes some stack */
  memset(frame, depth, sizeof frame);
  depth_reached = depth;
  if (depth < 0) return;
  if (depth == 0) longjmp(outer, value);
  descend(depth - 1, value + frame[0] - frame[63]);
}

static void check_across_frames(void) {
  static const struct {
    int depth;
    int value;
    int expected;
  } cases[] = {{0, 5, 5}, {1, 7, 7}, {20, 1, 1}, {200, -3, -3}, {3, 0, 1}, {0, 0, 1}};
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    ctest_case("frames");
    volatile int kept = 1000 + (int)i; /* a local the jump must not disturb */
    volatile int passes = 0;
    int got = setjmp(outer);
    ++passes;
    if (got == 0) {
      kept = 2000 + (int)i;
      descend(cases[i].depth, cases[i].value);
      CHECK(0); /* never here */
    }
    CHECK_INT(got, cases[i].expected);
    CHECK_INT(passes, 2);
    CHECK_INT(kept, 2000 + (int)i);
    CHECK_INT(depth_reached, 0);
  }
}

/* Jumps between two live buffers: inner to outer and back down is not allowed, but an
 * inner buffer set up later in a deeper frame can be left for the outer one. */
static jmp_buf first, second;
static int trace[8];
static int trace_length;

static void deeper(void) {
  trace[trace_length++] = 2;
  if (setjmp(second) == 0) {
    trace[trace_length++] = 3;
    longjmp(second, 9);
  }
  trace[trace_length++] = 4;
  longjmp(first, 4);
}

static void check_nested(void) {
  ctest_case("nested");
  trace_length = 0;
  int r = setjmp(first);
  if (r == 0) {
    trace[trace_length++] = 1;
    deeper();
  }
  CHECK_INT(r, 4);
  static const int expected[] = {1, 2, 3, 4};
  CHECK_INT(trace_length, 4);
  CHECK_MEM(trace, expected, sizeof expected);
}

static void check_underscore_forms(void) {
  ctest_case("_setjmp");
  static jmp_buf env;
  volatile int round = 0;
  int r = _setjmp(env);
  if (round++ < 3) _longjmp(env, round * 10);
  CHECK_INT(r, 30);
  CHECK_INT(round, 4);
}

/* The mask as it was at sigsetjmp comes back with siglongjmp when it was kept; otherwise
 * (sigsetjmp with 0, or setjmp) the mask stays as the jumper left it. */
static void check_masks(void) {
  static long before;
  before = raw_sigprocmask(MASK_BLOCK, 0);
  /* On a kernel without signal masks the jumps still work; there is no mask to keep. */
  static int masks;
  masks = before != -ENOSYS;
  if (masks) CHECK(before >= 0);
  /* Signal n is bit n. */
  const unsigned long usr1 = 1UL << 10, usr2 = 1UL << 12, term = 1UL << 15;
  static const struct {
    const char* name;
    int kind; /* 0 sigsetjmp(env, 1), 1 sigsetjmp(env, 0), 2 setjmp */
    unsigned long at_save, at_jump;
    int restored;
  } cases[] = {
      {"kept", 0, usr1, usr1 | usr2, 1},
      {"kept empty", 0, 0, term, 1},
      {"kept, unblocked later", 0, usr1 | term, 0, 1},
      {"not kept", 1, usr1, usr1 | usr2, 0},
      {"setjmp", 2, 0, term, 0},
  };
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    ctest_case(cases[i].name);
    static sigjmp_buf env;
    raw_sigprocmask(MASK_SET, cases[i].at_save);
    int r = cases[i].kind == 2 ? setjmp(env) : sigsetjmp(env, cases[i].kind == 0);
    if (r == 0) {
      raw_sigprocmask(MASK_SET, cases[i].at_jump);
      siglongjmp(env, 3);
    }
    CHECK_INT(r, 3);
    if (masks) {
      unsigned long now = (unsigned long)raw_sigprocmask(MASK_BLOCK, 0);
      CHECK_HEX(now, cases[i].restored ? cases[i].at_save : cases[i].at_jump);
    }
  }
  if (masks) raw_sigprocmask(MASK_SET, (unsigned long)before);
}

int main(void) {
  check_across_frames();
  check_nested();
  check_underscore_forms();
  check_masks();
  return ctest_finish();
}
