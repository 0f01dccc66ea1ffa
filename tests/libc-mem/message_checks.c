/* The texts of strerror and strsignal, entry by entry. */
#include <limits.h>
#include <stddef.h>
#include <string.h>

#include "ctest.h"

/* Compares strerror and strsignal with two hand-kept tables, over ranges of numbers that run past
   both ends of each table. The lookup helpers give the listed text or a fallback, so the gaps in
   the numbering are checked as strictly as the entries. A message added or reworded in the library
   has to be changed here too. */
#define COUNT(table) (sizeof(table) / sizeof((table)[0]))

/* Each entry carries its number because the numbering has gaps, such as 6, 15 and 19. The order is
   free for the linear lookup, but of two entries with one number the first would win. */
static const struct {
  int number;
  const char* text;
} errors[] = {
    {0, "success"},
    {1, "operation not permitted"},
    {2, "no such file or directory"},
    {3, "no such process"},
    {4, "interrupted"},
    {5, "I/O error"},
    {7, "argument list too long"},
    {8, "exec format error"},
    {9, "bad file descriptor"},
    {10, "no child process"},
    {11, "try again"},
    {12, "out of memory"},
    {13, "permission denied"},
    {14, "bad address"},
    {16, "resource busy"},
    {17, "file exists"},
    {18, "cross-device link"},
    {20, "not a directory"},
    {21, "is a directory"},
    {22, "invalid argument"},
    {24, "too many open files"},
    {25, "not a terminal"},
    {28, "no space left"},
    {29, "illegal seek"},
    {30, "read-only file system"},
    {32, "broken pipe"},
    {33, "argument out of domain"},
    {34, "result out of range"},
    {36, "file name too long"},
    {38, "function not implemented"},
    {39, "directory not empty"},
    {40, "too many levels of symbolic links"},
    {88, "not a socket"},
    {89, "destination address required"},
    {90, "message too long"},
    {91, "wrong protocol type for socket"},
    {92, "protocol not available"},
    {93, "protocol not supported"},
    {94, "socket type not supported"},
    {95, "operation not supported"},
    {97, "address family not supported"},
    {98, "address in use"},
    {99, "address not available"},
    {100, "network is down"},
    {101, "network unreachable"},
    {103, "connection aborted"},
    {104, "connection reset"},
    {106, "already connected"},
    {107, "not connected"},
    {110, "timed out"},
    {111, "connection refused"},
    {113, "no route to host"},
    {114, "already in progress"},
    {115, "operation in progress"},
};

static const struct {
  int number;
  const char* name;
} signals[] = {
    {1, "Hangup"}, {2, "Interrupt"},           {3, "Quit"},         {6, "Aborted"},
    {9, "Killed"}, {11, "Segmentation fault"}, {13, "Broken pipe"}, {15, "Terminated"},
};

/* For 6 the loop passes 5 and 7 without a match and falls through to the fallback text. */
static const char* error_text(int n) {
  for (size_t i = 0; i < COUNT(errors); i++) {
    if (errors[i].number == n) return errors[i].text;
  }
  return "unknown error";
}

static const char* signal_name(int n) {
  for (size_t i = 0; i < COUNT(signals); i++) {
    if (signals[i].number == n) return signals[i].name;
  }
  /* Capitalised, unlike the fallback for errors; the comparison is of exact text. */
  return "Unknown signal";
}

int main(void) {
  /* Every number of the table's range and beyond, against the list above. */
  ctest_case("strerror");
  /* The last entry is 115, so 116 to 140 must all give the fallback. */
  for (int n = -2; n <= 140; n++) CHECK_STR(strerror(n), error_text(n));
  /* These expectations are written out rather than looked up, so a wrong entry in the table cannot
     hide a wrong answer from the library. */
  CHECK_STR(strerror(6), "unknown error");
  CHECK_STR(strerror(116), "unknown error");
  CHECK_STR(strerror(-1), "unknown error");
  /* The extremes would expose a table index used without a check at either end. */
  CHECK_STR(strerror(INT_MAX), "unknown error");
  CHECK_STR(strerror(INT_MIN), "unknown error");
  CHECK_STR(strerror(0), "success");

  ctest_case("strsignal");
  /* 15 is the highest signal listed, so 16 to 70 expect the fallback, as do 0 and the negative
     numbers. */
  for (int n = -2; n <= 70; n++) CHECK_STR(strsignal(n), signal_name(n));
  CHECK_STR(strsignal(4), "Unknown signal");
  CHECK_STR(strsignal(15), "Terminated");
  CHECK_STR(strsignal(0), "Unknown signal");
  CHECK_STR(strsignal(16), "Unknown signal");
  CHECK_STR(strsignal(INT_MIN), "Unknown signal");
  return ctest_finish();
}
