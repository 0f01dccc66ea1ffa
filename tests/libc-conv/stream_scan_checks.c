/* fscanf and scanf: one line per call, whatever the format leaves of it. Standard input
 * holds the lines "7 8 extra", "9" and nothing more. */
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "ctest.h"

static void put_file(const char* path, const char* text) {
  int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  CHECK_INT(write(fd, text, strlen(text)), strlen(text));
  close(fd);
}

static void check_fscanf(void) {
  ctest_case("fscanf");
  put_file("/lines", "1 2\n3\n");
  FILE* f = fopen("/lines", "r");
  CHECK(f != 0);
  if (f == 0) return;
  int v = -1;
  CHECK_INT(fscanf(f, "%d", &v), 1);
  CHECK_INT(v, 1);
  CHECK_INT(fscanf(f, "%d", &v), 1);
  CHECK_INT(v, 3);
  CHECK_INT(fscanf(f, "%d", &v), -1);
  fclose(f);

  /* A line longer than 1023 characters is read in pieces of 1023. */
  ctest_case("long line");
  static char text[1100];
  memset(text, 'a', 1023);
  strcpy(text + 1023, "42\n");
  put_file("/long", text);
  f = fopen("/long", "r");
  CHECK(f != 0);
  if (f == 0) return;
  static char word[1100];
  CHECK_INT(fscanf(f, "%s", word), 1);
  CHECK_INT(strlen(word), 1023);
  CHECK_INT(fscanf(f, "%d", &v), 1);
  CHECK_INT(v, 42);
  CHECK_INT(fscanf(f, "%d", &v), -1);
  fclose(f);

  /* A line that does not match still counts as read. */
  ctest_case("mismatch");
  put_file("/words", "x\n5\n");
  f = fopen("/words", "r");
  CHECK_INT(fscanf(f, "%d", &v), 0);
  CHECK_INT(fscanf(f, "%d", &v), 1);
  CHECK_INT(v, 5);
  fclose(f);
}

static int scan_through_va_list(FILE* f, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  int result = vfscanf(f, format, ap);
  va_end(ap);
  return result;
}

static void check_vfscanf(void) {
  ctest_case("vfscanf");
  put_file("/pairs", "4 five\n");
  FILE* f = fopen("/pairs", "r");
  CHECK(f != 0);
  if (f == 0) return;
  int v = -1;
  char word[8];
  CHECK_INT(scan_through_va_list(f, "%d %7s", &v, word), 2);
  CHECK_INT(v, 4);
  CHECK_STR(word, "five");
  CHECK_INT(scan_through_va_list(f, "%d", &v), -1);
  fclose(f);
}

static void check_scanf(void) {
  ctest_case("scanf");
  int a = -1;
  int b = -1;
  CHECK_INT(scanf("%d %d", &a, &b), 2);
  CHECK_INT(a, 7);
  CHECK_INT(b, 8);
  CHECK_INT(scanf("%d", &a), 1);
  CHECK_INT(a, 9);
  CHECK_INT(scanf("%d", &a), -1);
}

int main(void) {
  check_fscanf();
  check_vfscanf();
  check_scanf();
  return ctest_finish();
}
