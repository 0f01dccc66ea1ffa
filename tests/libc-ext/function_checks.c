/* The string, environment, exec, random-number and memory-stream functions that C
 * programs expect beyond the core. */
#include <errno.h>
#include <inttypes.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include "ctest.h"

/* Runs each group of libc checks in turn from main, comparing results with fixed tables or values
   through the CHECK macros, and returns what ctest_finish gives. The groups share process-wide
   state: errno, the random() generator and the environment reached through environ. To test execle
   the program starts itself again with the argument show-env; that second image only inspects its
   environment and answers with its exit status. The group that empties the environment runs last. */
extern char** environ;

static void check_memmem(void) {
  static const struct {
    const char* haystack;
    size_t length;
    const char* needle;
    size_t needle_length;
    long at; /* -1: not found */
  } cases[] = {
      {"hello world", 11, "world", 5, 6}, {"hello world", 11, "o", 1, 4},
      {"hello world", 11, "", 0, 0},      {"", 0, "", 0, 0},
      {"", 0, "a", 1, -1},                {"abc", 3, "abcd", 4, -1},
      {"aaab", 4, "aab", 3, 1},           {"a\0b\0c", 5, "\0c", 2, 3},
      {"abcabd", 6, "abd", 3, 3},         {"abcab", 5, "abd", 3, -1},
      {"xyz", 2, "z", 1, -1}, /* the length bounds the search, not a NUL */
  };
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    ctest_case(cases[i].needle);
    const char* got = memmem(cases[i].haystack, cases[i].length, cases[i].needle,
                             cases[i].needle_length);
    /* A null result is mapped to -1 before any pointer subtraction; a match becomes its offset, so
       "aab" in "aaab" gives 1. */
    CHECK_INT(got == NULL ? -1 : got - cases[i].haystack, cases[i].at);
  }
}

static void check_bounded_copies(void) {
  static const struct {
    const char* start;
    const char* src;
    size_t size;
    /* Both results are the length the full string would have had, whatever fits: copying "hello"
       with size 3 gives 5, and appending it to "ab" gives 2 + 5 = 7. */
    size_t copy_result;
    const char* copied;
    size_t cat_result;
    const char* joined;
  } cases[] = {
      {"ab", "hello", 10, 5, "hello", 7, "abhello"},
      {"ab", "hello", 6, 5, "hello", 7, "abhel"},
      {"ab", "hello", 3, 5, "he", 7, "ab"},
      {"ab", "hello", 1, 5, "", 6, "ab"}, /* no NUL within 1 byte: size + strlen */
      {"", "", 4, 0, "", 0, ""},
  };
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    ctest_case(cases[i].src);
    char buf[16];
    memset(buf, 'x', sizeof buf);
    CHECK_INT(strlcpy(buf, cases[i].src, cases[i].size), cases[i].copy_result);
    CHECK_STR(buf, cases[i].copied);
    CHECK_INT(buf[cases[i].size], 'x'); /* nothing beyond size is touched */
    memset(buf, 'x', sizeof buf);
    strcpy(buf, cases[i].start);
    /* Overwrites the NUL that strcpy stored, so strlcat finds no end within its single byte and
       returns 1 + 5 = 6. The buffer then holds no terminator at all, which is why the string
       comparison below is skipped for this row. */
    if (cases[i].size == 1) buf[0] = 'a', buf[1] = 'b', buf[2] = 'x'; /* unterminated */
    CHECK_INT(strlcat(buf, cases[i].src, cases[i].size), cases[i].cat_result);
    if (cases[i].size > 1) CHECK_STR(buf, cases[i].joined);
  }
  char untouched = 'q';
  /* With size 0 not even a terminator may be written, so a single char is enough as destination. */
  CHECK_INT(strlcpy(&untouched, "abc", 0), 3);
  CHECK_INT(untouched, 'q');
}

static void check_strsep(void) {
  ctest_case("strsep");
  char text[] = "a,b,,c;d";
  char* rest = text;
  static const char* const fields[] = {"a", "b", "", "c", "d"};
  for (int i = 0; i < 5; ++i) {
    /* strsep overwrites the delimiter with a NUL and moves rest past it, so text must be a
       writable array. Adjacent delimiters yield an empty field, and the last field sets rest to
       NULL. */
    char* field = strsep(&rest, ",;");
    CHECK(field != NULL);
    if (field != NULL) CHECK_STR(field, fields[i]);
  }
  CHECK(rest == NULL);
  CHECK(strsep(&rest, ",") == NULL);
  char empty[] = "";
  rest = empty;
  /* An empty string still counts as one empty field; only the call after it would return NULL. */
  CHECK(strsep(&rest, ",") == empty);
  CHECK(rest == NULL);
}

static void check_random(void) {
  static const size_t sizes[] = {8, 31, 32, 64, 128, 256, 300};
  for (size_t s = 0; s < sizeof sizes / sizeof sizes[0]; ++s) {
    ctest_case("initstate");
    /* The generator keeps its live state inside these arrays, so nothing else may write to them
       while a sequence is to be resumed. */
    static char state[300], other[300];
    char* previous = initstate(77, state, sizes[s]);
    CHECK(previous != NULL);
    long first[8];
    for (int i = 0; i < 8; ++i) {
      first[i] = random();
      CHECK(first[i] >= 0 && first[i] <= RAND_MAX);
    }
    CHECK(first[0] != first[1] || first[1] != first[2]);
    /* The same seed gives the same sequence again. */
    srandom(77);
    for (int i = 0; i < 8; ++i) CHECK_INT(random(), first[i]);
    /* A second state runs on its own; switching back resumes the first. */
    srandom(77);
    /* Uses up first[0] and first[1], so the resumed sequence below has to continue at index 2. */
    random();
    random();
    CHECK(initstate(5, other, sizes[s]) == state);
    long other_first = random();
    CHECK(setstate(state) == other);
    for (int i = 2; i < 8; ++i) CHECK_INT(random(), first[i]);
    CHECK(setstate(other) == state);
    (void)other_first;
    /* Leaves neither local array active, so the next round can initialise both afresh. */
    setstate(previous);
  }
  ctest_case("bad state");
  char tiny[4];
  CHECK(initstate(1, tiny, sizeof tiny) == NULL);
  CHECK_INT(errno, EINVAL);
  unsigned char garbage[16];
  memset(garbage, 0xEE, sizeof garbage);
  CHECK(setstate((char*)garbage) == NULL);
  CHECK_INT(errno, EINVAL);

  ctest_case("spread");
  srandom(12345);
  int high = 0, odd = 0;
  for (int i = 0; i < 4000; ++i) {
    long v = random();
    /* 1L << 30 is the midpoint of random()'s 31-bit range, so about 2000 of 4000 values should
       reach it. The lowest bit is counted separately, and the fixed seed makes the counts
       repeatable. */
    high += v >= (1L << 30);
    odd += v & 1;
  }
  CHECK(high > 1800 && high < 2200);
  CHECK(odd > 1800 && odd < 2200);
}

static void check_memstream(void) {
  ctest_case("open_memstream");
  /* Recognisable wrong values show that open_memstream itself sets both variables, even before
     anything is written. */
  char* data = (char*)1;
  size_t size = 99;
  FILE* f = open_memstream(&data, &size);
  CHECK(f != NULL);
  CHECK(data != NULL && data != (char*)1);
  CHECK_INT(size, 0);
  CHECK_INT(fprintf(f, "value %d", 42), 8);
  CHECK_INT(ftell(f), 8);
  /* data and size are only guaranteed current after fflush or fclose. Growth may move the memory,
     so data is read again after the later fclose. */
  CHECK_INT(fflush(f), 0);
  CHECK_INT(size, 8);
  CHECK_STR(data, "value 42");
  /* Far beyond one stream buffer: the memory grows. */
  for (int i = 0; i < 3000; ++i) fputs("0123456789", f);
  CHECK_INT(ftell(f), 30008);
  CHECK_INT(fclose(f), 0);
  CHECK_INT(size, 30008);
  /* 8 + 3000 * 10 = 30008; the terminating NUL follows the contents but is not counted in size. */
  CHECK_INT(strlen(data), 30008);
  CHECK(memcmp(data + 30008 - 10, "0123456789", 10) == 0);
  free(data);

  ctest_case("unbuffered memstream");
  f = open_memstream(&data, &size);
  /* Without buffering each write must show in data and size at once, so they are checked with no
     flush. */
  setvbuf(f, NULL, _IONBF, 0);
  fputc('x', f);
  fputs("yz", f);
  CHECK_INT(size, 3);
  CHECK_STR(data, "xyz");
  fclose(f);
  free(data);
  CHECK(open_memstream(NULL, &size) == NULL);
  CHECK_INT(errno, EINVAL);
}

static void check_inttypes(void) {
  ctest_case("inttypes");
  char text[64];
  snprintf(text, sizeof text, "%" PRId64 " %" PRIu32 " %" PRIx64 " %" PRIdMAX " %" PRIXPTR,
           (int64_t)-5000000000, (uint32_t)4000000000u, (uint64_t)0xdeadbeefcafe,
           (intmax_t)-1, (uintptr_t)0xABC);
  CHECK_STR(text, "-5000000000 4000000000 deadbeefcafe -1 ABC");
  char* end;
  /* The magnitude is one more than INT64_MAX, so only the negative value is representable; parsing
     stops at the x. */
  CHECK_INT(strtoimax("-9223372036854775808x", &end, 10), INT64_MIN);
  CHECK_STR(end, "x");
  CHECK_HEX(strtoumax("0xffffffffffffffff", NULL, 16), UINT64_MAX);
  /* strtoimax leaves errno alone on success, so it is cleared first to make ERANGE below
     meaningful. */
  errno = 0;
  CHECK_INT(strtoimax("99999999999999999999", NULL, 10), INT64_MAX);
  CHECK_INT(errno, ERANGE);
}

static void check_clearenv(void) {
  ctest_case("clearenv");
  setenv("KEEP_ME", "1", 1);
  CHECK_INT(clearenv(), 0);
  CHECK(environ[0] == NULL);
  CHECK(getenv("KEEP_ME") == NULL);
  CHECK(getenv("PATH") == NULL);
  CHECK_INT(setenv("AFTER", "yes", 1), 0);
  CHECK_STR(getenv("AFTER"), "yes");
  CHECK(environ[1] == NULL);
}

/* execle: the new image gets exactly the given environment. */
static void check_execle(const char* self) {
  ctest_case("execle");
  pid_t pid = fork();
  if (pid == 0) {
    char* const env[] = {"ONE=1", "TWO=second", NULL};
    /* The argument list ends at the cast null pointer, which must have pointer type in a variadic
       call; env follows it. */
    execle(self, "function_checks", "show-env", (char*)NULL, env);
    /* Reached only if execle fails; 99 differs from both results of show_env, and _exit keeps the
       child from flushing stdio output copied from the parent. */
    _exit(99);
  }
  int status = -1;
  CHECK_INT(waitpid(pid, &status, 0), pid);
  CHECK_INT(status, 0);
}

static int show_env(void) {
  /* The order of the entries and the closing NULL are checked too, so an inherited extra variable
     fails. */
  int ok = environ[0] != NULL && strcmp(environ[0], "ONE=1") == 0 && environ[1] != NULL &&
           strcmp(environ[1], "TWO=second") == 0 && environ[2] == NULL;
  return ok ? 0 : 1;
}

int main(int argc, char** argv) {
  /* Must come before the checks, or the image started by check_execle would run them all and fork
     again. */
  if (argc > 1 && strcmp(argv[1], "show-env") == 0) return show_env();
  check_memmem();
  check_bounded_copies();
  check_strsep();
  check_random();
  check_memstream();
  check_inttypes();
  check_execle("initfs:bin/function_checks");
  check_clearenv();
  return ctest_finish();
}
