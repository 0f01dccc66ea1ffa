/*
 * Counts checks and prints failures for C test programs, calling only write() from the C library.
 * Each check prints a located message when it fails, then passes its result through record(),
 * which counts it and hands it back so the caller can act on it. ctest_finish() prints the totals
 * and turns them into an exit status. The counters and the case name are plain statics without
 * locking, so checks belong on one thread.
 */
#include "ctest.h"

#include <unistd.h>

static int passed;
static int failed;
/* Only the pointer is kept, so the name must stay valid while checks run. Until the first
   ctest_case it is null and failures carry no case name. */
static const char* current_case;

static unsigned long text_length(const char* s) {
  unsigned long n = 0;
  while (s[n] != '\0') ++n;
  return n;
}

void ctest_print(const char* text) {
  unsigned long length = text_length(text);
  unsigned long done = 0;
  while (done < length) {
    /* write may take only part of the text, so the loop goes on from where it stopped; an error or
       0 drops the rest silently. */
    long n = write(1, text + done, length - done);
    if (n <= 0) return;
    done += (unsigned long)n;
  }
}

static void print_unsigned(unsigned long long value, unsigned base) {
  /* Enough for 64 bits: 20 digits in decimal, 16 in hex. The second buffer adds the prefix and the
     final zero. */
  char digits[24];
  int n = 0;
  /* Runs at least once, so 0 prints as "0". Digits come out lowest first and are reversed below:
     26 in base 16 gives 'a', '1' and prints as 0x1a. */
  do {
    digits[n++] = "0123456789abcdef"[value % base];
    value /= base;
  } while (value != 0);
  char text[26];
  int at = 0;
  if (base == 16) {
    text[at++] = '0';
    text[at++] = 'x';
  }
  while (n > 0) text[at++] = digits[--n];
  text[at] = '\0';
  ctest_print(text);
}

void ctest_print_int(long long value) {
  if (value < 0) {
    ctest_print("-");
    /* Negated as unsigned, because the lowest long long has no positive counterpart and negating
       it signed would overflow. */
    print_unsigned(0ULL - (unsigned long long)value, 10);
  } else {
    print_unsigned((unsigned long long)value, 10);
  }
}

void ctest_case(const char* name) {
  current_case = name;
}

/* Prints the start of the line only; counting is left to record() and the newline to the caller. */
static void begin_failure(const char* file, int line, const char* text) {
  ctest_print(file);
  ctest_print(":");
  ctest_print_int(line);
  ctest_print(": ");
  if (current_case != 0) {
    ctest_print("[");
    ctest_print(current_case);
    ctest_print("] ");
  }
  ctest_print(text);
}

static int record(int ok) {
  if (ok) {
    ++passed;
  } else {
    ++failed;
  }
  return ok;
}

int ctest_check(int ok, const char* file, int line, const char* text) {
  if (!ok) {
    begin_failure(file, line, text);
    ctest_print(": false\n");
  }
  return record(ok);
}

int ctest_check_int(long long actual, long long expected, const char* file, int line,
                    const char* text) {
  int ok = actual == expected;
  if (!ok) {
    begin_failure(file, line, text);
    ctest_print(": got ");
    ctest_print_int(actual);
    ctest_print(", want ");
    ctest_print_int(expected);
    ctest_print("\n");
  }
  return record(ok);
}

int ctest_check_hex(unsigned long long actual, unsigned long long expected, const char* file,
                    int line, const char* text) {
  int ok = actual == expected;
  if (!ok) {
    begin_failure(file, line, text);
    ctest_print(": got ");
    print_unsigned(actual, 16);
    ctest_print(", want ");
    print_unsigned(expected, 16);
    ctest_print("\n");
  }
  return record(ok);
}

static int same_text(const char* a, const char* b) {
  /* Null equals only null, and is never dereferenced. */
  if (a == 0 || b == 0) return a == b;
  while (*a != '\0' && *a == *b) {
    ++a;
    ++b;
  }
  /* The loop stops at the first difference or at the end of a. For "ab" and "abc" it compares the
     final zero with 'c', so a mere prefix is not equal. */
  return *a == *b;
}

static void print_quoted(const char* s) {
  /* Without quotes, so that a null pointer looks different from the text "NULL". */
  if (s == 0) {
    ctest_print("NULL");
    return;
  }
  ctest_print("\"");
  ctest_print(s);
  ctest_print("\"");
}

int ctest_check_str(const char* actual, const char* expected, const char* file, int line,
                    const char* text) {
  int ok = same_text(actual, expected);
  if (!ok) {
    begin_failure(file, line, text);
    ctest_print(": got ");
    print_quoted(actual);
    ctest_print(", want ");
    print_quoted(expected);
    ctest_print("\n");
  }
  return record(ok);
}

int ctest_check_mem(const void* actual, const void* expected, unsigned long length,
                    const char* file, int line, const char* text) {
  const unsigned char* a = (const unsigned char*)actual;
  const unsigned char* b = (const unsigned char*)expected;
  unsigned long i = 0;
  while (i < length && a[i] == b[i]) ++i;
  /* i is the first differing index, or length when there is none; a length of 0 passes without
     reading either block. On failure i is below length, so the bytes printed are in range. */
  int ok = i == length;
  if (!ok) {
    begin_failure(file, line, text);
    ctest_print(": byte ");
    ctest_print_int((long long)i);
    ctest_print(" is ");
    print_unsigned(a[i], 16);
    ctest_print(", want ");
    print_unsigned(b[i], 16);
    ctest_print("\n");
  }
  return record(ok);
}

int ctest_check_fail(long long result, int error, long long expected_result, int expected_error,
                     const char* file, int line, const char* text) {
  /* Both the result and the error must match. The error arrives as a value, so the writes made
     while reporting cannot change it. */
  int ok = result == expected_result && error == expected_error;
  if (!ok) {
    begin_failure(file, line, text);
    ctest_print(": got ");
    ctest_print_int(result);
    ctest_print(" with errno ");
    ctest_print_int(error);
    ctest_print(", want ");
    ctest_print_int(expected_result);
    ctest_print(" with errno ");
    ctest_print_int(expected_error);
    ctest_print("\n");
  }
  return record(ok);
}

int ctest_finish(void) {
  ctest_print_int(passed);
  ctest_print(" passed, ");
  ctest_print_int(failed);
  ctest_print(" failed\n");
  /* A program that made no checks also returns 0. */
  return failed == 0 ? 0 : 1;
}
