/* fscanf and scanf read the stream itself: each call consumes what its format matches and
 * no more, the character that ended an item stays for the next reader, and an input that
 * ends before anything was assigned gives EOF. Standard input holds "7 8 extra\n9\n". */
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

static FILE* stream_of(const char* text) {
  put_file("/scan", text);
  FILE* f = fopen("/scan", "r");
  CHECK(f != 0);
  return f;
}

/* One integer conversion on a stream: the result, the value stored (when one is), and the
 * byte the next fgetc finds (EOF at the end). */
typedef struct {
  const char* input;
  const char* format;
  int result;
  long long value;
  int next;
} IntegerCase;

static const IntegerCase integer_cases[] = {
    {"1 2\n3\n", "%d", 1, 1, ' '},
    {"12abc", "%d", 1, 12, 'a'},
    {"  \n\t 42", "%d", 1, 42, EOF},
    {"-17;", "%d", 1, -17, ';'},
    {"0x1fz", "%x", 1, 31, 'z'},
    {"0x1fz", "%i", 1, 31, 'z'},
    {"017 ", "%i", 1, 15, ' '},
    {"08", "%i", 1, 0, '8'},
    {"12345", "%3d", 1, 123, '4'},
    {"-5", "%1d", 0, 0, '5'}, /* the width leaves only the sign */
    {"ff;", "%2x", 1, 255, ';'},
    {"777 ", "%o", 1, 511, ' '},
    {"42", "%*d", 0, 0, EOF},
    {"%5", "%%%d", 1, 5, EOF},
    {"x=3\n", "x=%d", 1, 3, '\n'},
    /* Matching failures: what started the item is consumed, the character after stays. */
    {"abc", "%d", 0, 0, 'a'},
    {"-x", "%d", 0, 0, 'x'},
    {"+ 1", "%d", 0, 0, ' '},
    {"0xg", "%x", 0, 0, 'g'},
    {"x", "y%d", 0, 0, 'x'},
    {"5", "%d%d", 1, 5, EOF},
    /* Input failures before any assignment. */
    {"", "%d", EOF, 0, EOF},
    {"   \n ", "%d", EOF, 0, EOF},
    {"", "x%d", EOF, 0, EOF},
    {"", "%c", EOF, 0, EOF},
    {"7", "%*d%d", EOF, 0, EOF},
};

static void check_integer_cases(void) {
  for (size_t i = 0; i < sizeof integer_cases / sizeof integer_cases[0]; ++i) {
    const IntegerCase* c = &integer_cases[i];
    ctest_case(c->format);
    FILE* f = stream_of(c->input);
    if (f == 0) continue;
    long long value = -999;
    int v = -999;
    /* %c stores a char, everything else here an int; both fit the int. */
    int result = fscanf(f, c->format, &v);
    value = v;
    CHECK_INT(result, c->result);
    if (c->result > 0) CHECK_INT(value, c->value);
    CHECK_INT(fgetc(f), c->next);
    fclose(f);
  }
}

/* Floating conversions take the longest text that could still become a number. */
typedef struct {
  const char* input;
  int result;
  double value;
  int next;
} FloatCase;

static const FloatCase float_cases[] = {
    {"1.5e+3x", 1, 1500.0, 'x'},
    {"-.25,", 1, -0.25, ','},
    {"0x1.8p1 ", 1, 3.0, ' '},
    {"7.e1", 1, 70.0, EOF},
    {"infinity!", 1, __builtin_inf(), '!'},
    {"-INF", 1, -__builtin_inf(), EOF},
    {"100ergs", 0, 0, 'r'}, /* "100e" cannot be completed by the r */
    {"1e+", 0, 0, EOF},
    {".x", 0, 0, 'x'},
    {"infinit", 0, 0, EOF},
    {"0x.p1", 0, 0, 'p'},
};

static void check_float_cases(void) {
  for (size_t i = 0; i < sizeof float_cases / sizeof float_cases[0]; ++i) {
    const FloatCase* c = &float_cases[i];
    ctest_case(c->input);
    FILE* f = stream_of(c->input);
    if (f == 0) continue;
    double d = -999;
    CHECK_INT(fscanf(f, "%lf", &d), c->result);
    if (c->result > 0) CHECK(d == c->value);
    CHECK_INT(fgetc(f), c->next);
    fclose(f);
  }

  ctest_case("nan");
  FILE* f = stream_of("nan(1a_)z nan(");
  if (f == 0) return;
  float x = 0;
  CHECK_INT(fscanf(f, "%f", &x), 1);
  CHECK(x != x);
  CHECK_INT(fgetc(f), 'z');
  CHECK_INT(fscanf(f, "%f", &x), 0);
  fclose(f);
}

static void check_rest_of_line(void) {
  /* The format uses "hello," and "wo"; the next byte is the r of world. */
  ctest_case("scan set");
  FILE* f = stream_of("hello, world\nsecond\n");
  if (f == 0) return;
  char a[16];
  char b[16];
  CHECK_INT(fscanf(f, "%s %[own]", a, b), 2);
  CHECK_STR(a, "hello,");
  CHECK_STR(b, "wo");
  CHECK_INT(fgetc(f), 'r');
  CHECK_INT(fscanf(f, "%s", a), 1);
  CHECK_STR(a, "ld");
  CHECK_INT(fscanf(f, "%s", a), 1);
  CHECK_STR(a, "second");
  CHECK_INT(fscanf(f, "%s", a), EOF);
  fclose(f);

  /* The position after a scan is where the program's reading stands. */
  ctest_case("position");
  f = stream_of("12 34");
  if (f == 0) return;
  int v = 0;
  CHECK_INT(fscanf(f, "%d", &v), 1);
  CHECK_INT(ftell(f), 2);
  CHECK_INT(fscanf(f, "%d", &v), 1);
  CHECK_INT(v, 34);
  CHECK_INT(ftell(f), 5);
  fclose(f);

  /* Long items arrive whole, past the stream's buffer and past any fixed field size. */
  ctest_case("long item");
  static char text[9000];
  memset(text, '0', 8000);
  strcpy(text + 8000, "25 next");
  f = stream_of(text);
  if (f == 0) return;
  long long big = 0;
  CHECK_INT(fscanf(f, "%lld", &big), 1);
  CHECK_INT(big, 25);
  CHECK_INT(fscanf(f, "%s", a), 1);
  CHECK_STR(a, "next");
  fclose(f);
}

/* A pipe whose writer stays open: the second conversion finds its number in what was
 * already read, and must not wait for another line. */
static void check_pipe(void) {
  ctest_case("pipe");
  int fds[2];
  CHECK_INT(pipe(fds), 0);
  CHECK_INT(write(fds[1], "12 34\n", 6), 6);
  FILE* f = fdopen(fds[0], "r");
  CHECK(f != 0);
  if (f == 0) return;
  int v = 0;
  CHECK_INT(fscanf(f, "%d", &v), 1);
  CHECK_INT(v, 12);
  CHECK_INT(fscanf(f, "%d", &v), 1);
  CHECK_INT(v, 34);
  CHECK_INT(fgetc(f), '\n');
  close(fds[1]);
  CHECK_INT(fscanf(f, "%d", &v), EOF);
  CHECK(feof(f));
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
  FILE* f = stream_of("4 five\n");
  if (f == 0) return;
  int v = -1;
  char word[8];
  CHECK_INT(scan_through_va_list(f, "%d %7s", &v, word), 2);
  CHECK_INT(v, 4);
  CHECK_STR(word, "five");
  CHECK_INT(scan_through_va_list(f, "%d", &v), EOF);
  fclose(f);
}

static void check_scanf(void) {
  ctest_case("scanf");
  int a = -1;
  int b = -1;
  char word[16];
  CHECK_INT(scanf("%d %d", &a, &b), 2);
  CHECK_INT(a, 7);
  CHECK_INT(b, 8);
  CHECK_INT(scanf("%d", &a), 0); /* "extra" is no number and stays */
  CHECK_INT(scanf("%15s", word), 1);
  CHECK_STR(word, "extra");
  /* The loop every C program writes ends at the end of the input. */
  int rounds = 0;
  while (scanf("%d", &a) != EOF && rounds < 5) ++rounds;
  CHECK_INT(rounds, 1);
  CHECK_INT(a, 9);
}

int main(void) {
  check_integer_cases();
  check_float_cases();
  check_rest_of_line();
  check_pipe();
  check_vfscanf();
  check_scanf();
  return ctest_finish();
}
