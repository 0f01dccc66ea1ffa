/* Check harness of the velmora C test programs.
 *
 * Each CHECK reports a failure as "file:line: " and what differed, with the values, and
 * the program goes on. ctest_finish() prints the closing line "N passed, N failed" and
 * returns the exit status: 0 when nothing failed, 1 otherwise:
 *
 *   int main(void) {
 *     CHECK_INT(dup2(1, 5), 5);
 *     return ctest_finish();
 *   }
 *
 * ctest_case() names the case of a table that the following checks belong to; failures
 * then show it in brackets. Output goes straight to descriptor 1, unbuffered. */
#ifndef CTEST_H
#define CTEST_H

#include <errno.h>

#ifdef __cplusplus
extern "C" {
#endif

void ctest_case(const char* name);
int ctest_check(int ok, const char* file, int line, const char* text);
int ctest_check_int(long long actual, long long expected, const char* file, int line,
                    const char* text);
int ctest_check_hex(unsigned long long actual, unsigned long long expected, const char* file,
                    int line, const char* text);
int ctest_check_str(const char* actual, const char* expected, const char* file, int line,
                    const char* text);
int ctest_check_mem(const void* actual, const void* expected, unsigned long length,
                    const char* file, int line, const char* text);
int ctest_check_fail(long long result, int error, long long expected_result, int expected_error,
                     const char* file, int line, const char* text);
int ctest_finish(void);

/* Unbuffered output helpers for test programs that print what a driver checks. */
void ctest_print(const char* text);
void ctest_print_int(long long value);

#define CHECK(cond) ctest_check((cond) != 0, __FILE__, __LINE__, #cond)
#define CHECK_INT(actual, expected) \
  ctest_check_int((long long)(actual), (long long)(expected), __FILE__, __LINE__, #actual)
#define CHECK_HEX(actual, expected)                                                       \
  ctest_check_hex((unsigned long long)(actual), (unsigned long long)(expected), __FILE__, \
                  __LINE__, #actual)
#define CHECK_STR(actual, expected) \
  ctest_check_str((actual), (expected), __FILE__, __LINE__, #actual)
#define CHECK_MEM(actual, expected, length) \
  ctest_check_mem((actual), (expected), (length), __FILE__, __LINE__, #actual)
/* A call that must fail: its result, then errno, against the expected pair. errno is
 * read after the call. */
#define CHECK_FAIL(call, expected_result, expected_errno)                                  \
  do {                                                                                     \
    long long ctest_result_ = (long long)(call);                                           \
    ctest_check_fail(ctest_result_, errno, (long long)(expected_result), (expected_errno), \
                     __FILE__, __LINE__, #call);                                           \
  } while (0)

#ifdef __cplusplus
}
#endif

#endif
