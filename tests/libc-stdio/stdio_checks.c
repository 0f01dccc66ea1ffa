/* The standard I/O streams on files, pipes and memory. Files are made and inspected with
 * the plain descriptor calls, so that a fault of the stream layer cannot hide itself.
 *
 *   stdio_checks                 the checks on files, pipes, memory and processes
 *   stdio_checks closed-stdout   fclose(stdout) and what stdout does afterwards
 *   stdio_checks no-memory       streams when no buffer can be allocated (run with a
 *                                small break limit) */
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "ctest.h"

/* ---- helpers on plain descriptors ---- */

static void put_file(const char* path, const char* text, size_t n) {
  int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  CHECK(fd >= 0);
  if (fd < 0) return;
  CHECK_INT(write(fd, text, n), n);
  close(fd);
}

static void put_text(const char* path, const char* text) {
  put_file(path, text, strlen(text));
}

/* The whole file as a NUL-terminated text in `text` (at most size - 1 bytes). */
static const char* file_text(const char* path, char* text, size_t size) {
  text[0] = '\0';
  int fd = open(path, O_RDONLY);
  if (fd < 0) return "(missing)";
  size_t got = 0;
  long n;
  while (got < size - 1 && (n = read(fd, text + got, size - 1 - got)) > 0) got += (size_t)n;
  text[got] = '\0';
  close(fd);
  return text;
}

static long file_size(const char* path) {
  struct stat st;
  if (stat(path, &st) != 0) return -1;
  return (long)st.st_size;
}

static int readable_now(int fd) {
  struct pollfd p = {fd, POLLIN, 0};
  return poll(&p, 1, 0) > 0 && (p.revents & POLLIN) != 0;
}

/* ---- mode strings ---- */

/* Each mode on an existing "hello": put X, go back to the start, read one byte. */
static void check_modes(void) {
  static const struct {
    const char* mode;
    int error;       /* 0: the open succeeds */
    int put_ok;      /* fputc succeeds */
    int first;       /* fgetc after rewind, EOF when reading is refused or at the end */
    const char* end; /* the file afterwards */
  } cases[] = {
      {"r", 0, 0, 'h', "hello"},     {"rb", 0, 0, 'h', "hello"},     {"r+", 0, 1, 'X', "Xello"},
      {"rb+", 0, 1, 'X', "Xello"},   {"r+b", 0, 1, 'X', "Xello"},    {"w", 0, 1, EOF, "X"},
      {"w+", 0, 1, 'X', "X"},        {"a", 0, 1, EOF, "helloX"},     {"a+", 0, 1, 'h', "helloX"},
      {"q", EINVAL, 0, 0, "hello"},  {"", EINVAL, 0, 0, "hello"},    {"br", EINVAL, 0, 0, "hello"},
      {"wx", EEXIST, 0, 0, "hello"}, {"w+x", EEXIST, 0, 0, "hello"},
  };
  char text[64];
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    ctest_case(cases[i].mode);
    put_text("/modes", "hello");
    errno = 0;
    FILE* f = fopen("/modes", cases[i].mode);
    if (cases[i].error != 0) {
      CHECK(f == NULL);
      CHECK_INT(errno, cases[i].error);
    } else {
      CHECK(f != NULL);
      if (f == NULL) continue;
      CHECK_INT(fputc('X', f) != EOF, cases[i].put_ok);
      CHECK_INT(ferror(f), !cases[i].put_ok);
      rewind(f);
      CHECK_INT(ferror(f), 0);
      CHECK_INT(fgetc(f), cases[i].first);
      CHECK_INT(fclose(f), 0);
    }
    CHECK_STR(file_text("/modes", text, sizeof text), cases[i].end);
  }
  ctest_case("x on a new file");
  unlink("/fresh");
  FILE* f = fopen("/fresh", "w+x");
  CHECK(f != NULL);
  if (f != NULL) {
    CHECK_INT(fputs("new", f), 0);
    CHECK_INT(fclose(f), 0);
  }
  CHECK_STR(file_text("/fresh", text, sizeof text), "new");
  ctest_case("fdopen");
  int fd = open("/fresh", O_RDONLY);
  f = fdopen(fd, "r");
  CHECK(f != NULL);
  if (f != NULL) {
    CHECK_INT(fileno(f), fd);
    CHECK_INT(fgetc(f), 'n');
    CHECK_INT(fclose(f), 0);
  }
  CHECK_FAIL(fdopen(0, "z") == NULL ? -1 : 0, -1, EINVAL);
  CHECK_FAIL(fopen("/no/such/dir/file", "r") == NULL ? -1 : 0, -1, ENOENT);
  ctest_case(0);
}

/* Append streams, from fopen or around a descriptor opened without O_APPEND: every write
 * lands at the end, and ftello says where, also before the first flush. */
static void check_append(void) {
  static const struct {
    const char* mode;
    int open_flags; /* -1: fopen; otherwise fdopen on a descriptor opened so */
    long fresh;     /* ftello right after opening */
  } cases[] = {
      {"a", -1, 5},
      {"a+", -1, 0},
      {"a", O_WRONLY, 5},
      {"a+", O_RDWR, 0},
  };
  char text[64];
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    ctest_case(cases[i].mode);
    put_text("/append", "hello");
    FILE* f;
    int fd = -1;
    if (cases[i].open_flags < 0) {
      f = fopen("/append", cases[i].mode);
    } else {
      fd = open("/append", cases[i].open_flags);
      f = fdopen(fd, cases[i].mode);
    }
    CHECK(f != NULL);
    if (f == NULL) continue;
    CHECK_INT(ftello(f), cases[i].fresh);
    CHECK(fputs("XY", f) >= 0);
    CHECK_INT(ftello(f), 7);
    CHECK_INT(fflush(f), 0);
    CHECK_INT(ftello(f), 7);
    /* Wherever the descriptor was moved, the next write goes to the end. */
    lseek(fileno(f), 1, SEEK_SET);
    CHECK_INT(fputc('Z', f), 'Z');
    CHECK_INT(ftello(f), 8);
    CHECK_INT(fclose(f), 0);
    CHECK_STR(file_text("/append", text, sizeof text), "helloXYZ");
  }

  /* Unbuffered, each write goes to the end at once. */
  ctest_case("unbuffered");
  put_text("/append", "ab");
  FILE* f = fdopen(open("/append", O_WRONLY), "a");
  CHECK(f != NULL);
  if (f == NULL) return;
  CHECK_INT(setvbuf(f, NULL, _IONBF, 0), 0);
  CHECK(fputs("cd", f) >= 0);
  CHECK_STR(file_text("/append", text, sizeof text), "abcd");
  CHECK_INT(ftello(f), 4);
  CHECK_INT(fclose(f), 0);
  ctest_case(0);
}

/* ---- pushing back, positions ---- */

static void check_ungetc_and_tell(void) {
  put_text("/abc", "abcdef");
  FILE* f = fopen("/abc", "r");
  CHECK(f != NULL);
  if (f == NULL) return;
  CHECK_INT(fgetc(f), 'a');
  CHECK_INT(fgetc(f), 'b');
  CHECK_INT(ftell(f), 2);
  CHECK_INT(ungetc('b', f), 'b');
  CHECK_INT(ftell(f), 1);
  CHECK_INT(fgetc(f), 'b');
  CHECK_INT(ftell(f), 2);
  /* A different byte is what the next read returns; the file stays as it is. */
  CHECK_INT(ungetc('Z', f), 'Z');
  CHECK_INT(ungetc('Y', f), 'Y'); /* a second one while the first is unread */
  CHECK_INT(ftell(f), 0);
  CHECK_INT(fgetc(f), 'Y');
  CHECK_INT(fgetc(f), 'Z');
  CHECK_INT(fgetc(f), 'c');
  CHECK_INT(ungetc(EOF, f), EOF);
  CHECK_INT(fgetc(f), 'd');
  /* The result is the byte pushed back, as an unsigned char. */
  CHECK_INT(ungetc(-2, f), 0xFE);
  CHECK_INT(fgetc(f), 0xFE);
  char rest[8];
  CHECK_INT(fread(rest, 1, sizeof rest, f), 2);
  CHECK_MEM(rest, "ef", 2);
  CHECK_INT(feof(f), 1);
  CHECK_INT(ungetc('!', f), '!');
  CHECK_INT(feof(f), 0);
  CHECK_INT(fgetc(f), '!');
  CHECK_INT(fgetc(f), EOF);
  CHECK_INT(feof(f), 1);
  clearerr(f);
  CHECK_INT(feof(f), 0);
  CHECK_INT(fclose(f), 0);
}

static void check_seek_and_tell(void) {
  unlink("/digits");
  FILE* f = fopen("/digits", "w+");
  CHECK(f != NULL);
  if (f == NULL) return;
  CHECK_INT(fputs("0123456789", f), 0);
  CHECK_INT(ftell(f), 10); /* still in the buffer */
  CHECK_INT(file_size("/digits"), 0);
  static const struct {
    long offset;
    int whence;
    int next;  /* fgetc after the seek */
    long tell; /* ftell after that */
  } cases[] = {
      {3, SEEK_SET, '3', 4},   {2, SEEK_CUR, '6', 7},  {-1, SEEK_END, '9', 10},
      {-10, SEEK_CUR, '0', 1}, {0, SEEK_END, EOF, 10}, {0, SEEK_SET, '0', 1},
  };
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    CHECK_INT(fseek(f, cases[i].offset, cases[i].whence), 0);
    CHECK_INT(feof(f), 0);
    CHECK_INT(fgetc(f), cases[i].next);
    CHECK_INT(ftell(f), cases[i].tell);
  }
  CHECK_FAIL(fseek(f, -1, SEEK_SET), -1, EINVAL);
  /* A refused seek changes nothing: the position and the buffered input stay. */
  static const struct {
    long offset;
    int whence;
  } refused[] = {{-1, SEEK_SET}, {-5, SEEK_CUR}, {-11, SEEK_END}, {0, 7}};
  for (size_t i = 0; i < sizeof refused / sizeof refused[0]; ++i) {
    CHECK_INT(fseek(f, 2, SEEK_SET), 0);
    CHECK_INT(fgetc(f), '2');
    CHECK_INT(fgetc(f), '3');
    CHECK_FAIL(fseek(f, refused[i].offset, refused[i].whence), -1, EINVAL);
    CHECK_INT(ftell(f), 4);
    CHECK_INT(fgetc(f), '4');
  }
  fpos_t mark;
  CHECK_INT(fseek(f, 4, SEEK_SET), 0);
  CHECK_INT(fgetpos(f, &mark), 0);
  CHECK_INT(fgetc(f), '4');
  CHECK_INT(fseeko(f, 0, SEEK_END), 0);
  CHECK_INT(ftello(f), 10);
  CHECK_INT(fsetpos(f, &mark), 0);
  CHECK_INT(fgetc(f), '4');
  /* Writing after reading goes where the program stands, not where the buffer ended. */
  CHECK_INT(fputc('X', f), 'X');
  CHECK_INT(ftell(f), 6);
  rewind(f);
  char line[16];
  CHECK(fgets(line, sizeof line, f) == line);
  CHECK_STR(line, "01234X6789");
  /* Reading after writing sees what was written. */
  CHECK_INT(fseek(f, 0, SEEK_SET), 0);
  CHECK_INT(fputs("ab", f), 0);
  CHECK_INT(fseek(f, 0, SEEK_CUR), 0);
  CHECK_INT(fgetc(f), '2');
  CHECK_INT(fclose(f), 0);
  char text[32];
  CHECK_STR(file_text("/digits", text, sizeof text), "ab234X6789");
}

/* ---- memory streams ---- */

static void check_memory_streams(void) {
  char data[] = "hello";
  FILE* f = fmemopen(data, 5, "r");
  CHECK(f != NULL);
  if (f == NULL) return;
  data[0] = 'j'; /* a private copy */
  char got[16];
  CHECK_INT(fread(got, 1, sizeof got, f), 5);
  CHECK_MEM(got, "hello", 5);
  CHECK_INT(feof(f), 1);
  CHECK_INT(fgetc(f), EOF);
  CHECK_INT(fileno(f), -1);
  CHECK_INT(ftell(f), 5);
  /* Positioning moves inside the data, which stays. */
  static const struct {
    long offset;
    int whence;
    int result;
    int next;
  } seeks[] = {
      {1, SEEK_SET, 0, 'e'},   {-2, SEEK_END, 0, 'l'},  {0, SEEK_CUR, 0, 'o'},
      {5, SEEK_SET, 0, EOF},   {0, SEEK_SET, 0, 'h'},   {6, SEEK_SET, -1, 'e'},
      {-1, SEEK_SET, -1, 'l'}, {-5, SEEK_CUR, -1, 'l'}, {1, SEEK_END, -1, 'o'},
      {0, 9, -1, EOF},
  };
  for (size_t i = 0; i < sizeof seeks / sizeof seeks[0]; ++i) {
    errno = 0;
    CHECK_INT(fseek(f, seeks[i].offset, seeks[i].whence), seeks[i].result);
    if (seeks[i].result != 0) CHECK_INT(errno, EINVAL);
    CHECK_INT(fgetc(f), seeks[i].next);
  }
  rewind(f);
  CHECK_INT(feof(f), 0);
  CHECK_INT(fgetc(f), 'h');
  CHECK_INT(fgetc(f), 'e');
  CHECK_INT(ftell(f), 2);
  /* A pushed-back byte is read next but does not change the data. */
  CHECK_INT(ungetc('Z', f), 'Z');
  CHECK_INT(ftell(f), 1);
  CHECK_INT(fseek(f, 0, SEEK_CUR), 0);
  CHECK_INT(fgetc(f), 'e');
  CHECK_INT(ungetc('Q', f), 'Q');
  CHECK_INT(fgetc(f), 'Q');
  rewind(f);
  CHECK(fgets(got, sizeof got, f) == got);
  CHECK_STR(got, "hello");
  CHECK_INT(fflush(f), 0);
  CHECK_INT(fputc('x', f), EOF);
  CHECK_INT(ferror(f), 1);
  CHECK_INT(fclose(f), 0);

  static const struct {
    const char* mode;
    int ok;
  } modes[] = {{"r", 1}, {"rb", 1}, {"w", 0}, {"a", 0}, {"r+", 0}, {"w+", 0}};
  for (size_t i = 0; i < sizeof modes / sizeof modes[0]; ++i) {
    ctest_case(modes[i].mode);
    errno = 0;
    f = fmemopen(data, 5, modes[i].mode);
    CHECK_INT(f != NULL, modes[i].ok);
    if (f != NULL) {
      CHECK_INT(fclose(f), 0);
    } else {
      CHECK_INT(errno, ENOSYS);
    }
  }
  ctest_case("empty");
  f = fmemopen(data, 0, "r");
  CHECK(f != NULL);
  if (f != NULL) {
    CHECK_INT(fgetc(f), EOF);
    CHECK_INT(feof(f), 1);
    CHECK_INT(fclose(f), 0);
  }
  ctest_case(0);
}

/* ---- lines ---- */

static void check_getline(void) {
  /* Record lengths (newline included) and the buffer size getline ends with. */
  static const struct {
    size_t length;
    size_t size;
  } cases[] = {{1, 128}, {127, 128}, {128, 256}, {255, 256}, {256, 512}, {301, 512}};
  static char line[600];
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    size_t length = cases[i].length;
    for (size_t k = 0; k + 1 < length; ++k) line[k] = (char)('a' + k % 26);
    line[length - 1] = '\n';
    put_file("/line", line, length);
    FILE* f = fopen("/line", "r");
    CHECK(f != NULL);
    if (f == NULL) continue;
    char* p = NULL;
    size_t n = 0;
    CHECK_INT(getline(&p, &n, f), length);
    CHECK_INT(n, cases[i].size);
    CHECK(p != NULL && memcmp(p, line, length) == 0 && p[length] == '\0');
    CHECK_INT(getline(&p, &n, f), -1);
    CHECK_INT(feof(f), 1);
    free(p);
    fclose(f);
  }
  put_text("/records", "one:two:three");
  FILE* f = fopen("/records", "r");
  CHECK(f != NULL);
  if (f == NULL) return;
  char* p = malloc(4);
  size_t n = 0; /* a heap buffer announced with size 0 */
  static const char* const records[] = {"one:", "two:", "three"};
  for (int i = 0; i < 3; ++i) {
    CHECK_INT(getdelim(&p, &n, ':', f), strlen(records[i]));
    CHECK_STR(p, records[i]);
  }
  CHECK_INT(getdelim(&p, &n, ':', f), -1);
  CHECK_INT(n, 128);
  CHECK_FAIL(getline(NULL, &n, f), -1, EINVAL);
  free(p);
  fclose(f);
}

static void check_fgets(void) {
  put_text("/lines", "first\nsecond line\nlast");
  FILE* f = fopen("/lines", "r");
  CHECK(f != NULL);
  if (f == NULL) return;
  char s[8];
  static const struct {
    int n;
    const char* text; /* NULL: fgets returns NULL */
  } cases[] = {{0, NULL},   {-1, NULL}, {8, "first\n"}, {8, "second "}, {3, "li"},
               {8, "ne\n"}, {1, NULL},  {8, "last"},    {8, NULL}};
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    char* r = fgets(s, cases[i].n, f);
    if (cases[i].text == NULL) {
      CHECK(r == NULL);
    } else {
      CHECK(r == s);
      if (r != NULL) CHECK_STR(s, cases[i].text);
    }
  }
  CHECK_INT(feof(f), 1);
  fclose(f);
}

/* ---- buffering ---- */

/* The file's size after each of a few writes shows when the stream passes bytes on. */
static void check_setvbuf(void) {
  static char user_buffer[8];
  static const struct {
    const char* what;
    int mode; /* -1: setbuf(NULL); -2: setbuf(user buffer); -3: leave as opened */
    char* buffer;
    size_t size;
    const char* writes[3];
    long sizes[3]; /* the file's size after each write */
  } cases[] = {
      {"unbuffered", _IONBF, NULL, 0, {"a", "bc", "d"}, {1, 3, 4}},
      {"line", _IOLBF, NULL, 0, {"ab", "c\nd", "e"}, {0, 5, 5}},
      {"full, 8 bytes of the caller's", _IOFBF, user_buffer, 8, {"abcdefg", "h", "ij"}, {0, 8, 8}},
      {"full, 4 own bytes", _IOFBF, NULL, 4, {"abc", "de", "\n"}, {0, 4, 4}},
      {"full, default size", _IOFBF, NULL, 0, {"abc", "d\n", "e"}, {0, 0, 0}},
      {"setbuf NULL", -1, NULL, 0, {"a", "b", "cd"}, {1, 2, 4}},
      {"setbuf", -2, NULL, 0, {"a", "b\n", "c"}, {0, 0, 0}},
      {"a file is fully buffered", -3, NULL, 0, {"a", "b\n", "c"}, {0, 0, 0}},
  };
  static char setbuf_buffer[BUFSIZ];
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    ctest_case(cases[i].what);
    unlink("/buffered");
    FILE* f = fopen("/buffered", "w");
    CHECK(f != NULL);
    if (f == NULL) continue;
    if (cases[i].mode == -1) {
      setbuf(f, NULL);
    } else if (cases[i].mode == -2) {
      setbuf(f, setbuf_buffer);
    } else if (cases[i].mode != -3) {
      CHECK_INT(setvbuf(f, cases[i].buffer, cases[i].mode, cases[i].size), 0);
    }
    size_t total = 0;
    for (int k = 0; k < 3; ++k) {
      CHECK_INT(fputs(cases[i].writes[k], f), 0);
      total += strlen(cases[i].writes[k]);
      CHECK_INT(file_size("/buffered"), cases[i].sizes[k]);
    }
    CHECK_INT(fclose(f), 0);
    CHECK_INT(file_size("/buffered"), total);
  }
  ctest_case("setvbuf keeps pending output");
  unlink("/buffered");
  FILE* f = fopen("/buffered", "w");
  CHECK_INT(fputs("kept", f), 0);
  CHECK_INT(setvbuf(f, NULL, _IONBF, 0), 0);
  CHECK_INT(file_size("/buffered"), 4);
  fclose(f);
  ctest_case(0);
}

/* stdout on a pipe: nothing reaches the pipe before 4096 bytes or exit. The child writes,
 * tells the parent over `told`, and waits on `go` before it ends. */
static void check_stdout_on_a_pipe(void) {
  static const struct {
    const char* what;
    int first;  /* bytes printed before the parent looks */
    int second; /* printed after the first look */
    int ending; /* 0 exit, 1 _exit */
    int seen_first, seen_second, seen_end;
  } cases[] = {
      {"three letters, exit", 3, 0, 0, 0, 0, 3},
      {"three letters, _exit", 3, 0, 1, 0, 0, 0},
      {"4095 then 1 byte", 4095, 1, 1, 0, 4096, 4096},
      {"4097 bytes", 4097, 0, 0, 4096, 4096, 4097},
  };
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    ctest_case(cases[i].what);
    int out[2], told[2], go[2];
    CHECK_INT(pipe(out), 0);
    CHECK_INT(pipe(told), 0);
    CHECK_INT(pipe(go), 0);
    pid_t child = fork();
    if (child == 0) {
      char c = 0;
      dup2(out[1], 1);
      for (int k = 0; k < cases[i].first; ++k) putchar('a' + k % 26);
      (void)!write(told[1], "1", 1);
      (void)!read(go[0], &c, 1);
      for (int k = 0; k < cases[i].second; ++k) putchar('z');
      (void)!write(told[1], "2", 1);
      (void)!read(go[0], &c, 1);
      if (cases[i].ending) _exit(0);
      exit(0);
    }
    close(out[1]);
    close(told[1]);
    close(go[0]);
    static char got[8192];
    long seen = 0;
    int seen_at[3];
    char c;
    for (int step = 0; step < 3; ++step) {
      if (step < 2) {
        CHECK_INT(read(told[0], &c, 1), 1);
      } else {
        int status = -1;
        CHECK_INT(waitpid(child, &status, 0), child);
        CHECK_INT(status, 0);
      }
      /* Whatever the pipe holds now is what the stream has passed on so far. */
      while (readable_now(out[0])) {
        long n = read(out[0], got + seen, sizeof got - (size_t)seen);
        if (n <= 0) break;
        seen += n;
      }
      seen_at[step] = (int)seen;
      if (step < 2) CHECK_INT(write(go[1], "g", 1), 1);
    }
    CHECK_INT(seen_at[0], cases[i].seen_first);
    CHECK_INT(seen_at[1], cases[i].seen_second);
    CHECK_INT(seen_at[2], cases[i].seen_end);
    if (seen > 0) CHECK_INT(got[0], 'a');
    close(out[0]);
    close(told[0]);
    close(go[1]);
  }
  ctest_case(0);
}

/* ---- reopening ---- */

static void check_freopen(void) {
  char text[32];
  unlink("/first");
  unlink("/second");
  FILE* f = fopen("/first", "w");
  CHECK(f != NULL);
  if (f == NULL) return;
  int fd = fileno(f);
  CHECK_INT(fputs("one", f), 0);
  CHECK(freopen("/second", "w", f) == f);
  CHECK_INT(fileno(f), fd); /* the same descriptor number */
  CHECK_STR(file_text("/first", text, sizeof text), "one");
  CHECK_INT(fputs("two", f), 0);
  CHECK(freopen(NULL, "r", f) == f);
  CHECK_STR(file_text("/second", text, sizeof text), "two");
  CHECK(freopen("/second", "r", f) == f);
  CHECK_INT(fgetc(f), 't');
  CHECK_INT(fputc('x', f), EOF); /* read-only now */
  CHECK(freopen("/second", "q", f) == NULL);
  CHECK_INT(errno, EINVAL);
  CHECK(freopen("/no/such/dir/f", "r", f) == NULL);
  CHECK_INT(errno, ENOENT);

  /* The stream's descriptor was closed behind its back, so the new file gets that very
   * number: nothing may close it then. */
  int probe = fileno(f);
  close(probe);
  int reused = open("/second", O_RDONLY);
  CHECK_INT(reused, probe); /* the kernel hands out the lowest free number */
  close(reused);
  CHECK(freopen("/third", "w", f) == f);
  CHECK_INT(fileno(f), probe);
  CHECK_INT(fputs("three", f), 0);
  CHECK_INT(fflush(f), 0);
  CHECK_INT(fclose(f), 0);
  CHECK_STR(file_text("/third", text, sizeof text), "three");

  /* A memory output stream reopened on a file writes to the file; the caller's buffer
   * keeps what was written before. */
  char* data = NULL;
  size_t size = 0;
  unlink("/fourth");
  f = open_memstream(&data, &size);
  CHECK(f != NULL);
  if (f == NULL) return;
  CHECK_INT(fputs("to memory", f), 0);
  CHECK(freopen("/fourth", "w", f) == f);
  CHECK_INT(fputs("to the file", f), 0);
  CHECK_INT(ftell(f), 11);
  CHECK_INT(fclose(f), 0);
  CHECK_STR(file_text("/fourth", text, sizeof text), "to the file");
  CHECK_INT(size, 9);
  CHECK_STR(data, "to memory");
  free(data);
}

/* ---- shell pipes ---- */

static void check_popen(void) {
  FILE* f = popen("stdio_probe say hello there", "r");
  CHECK(f != NULL);
  if (f != NULL) {
    char line[64];
    CHECK(fgets(line, sizeof line, f) == line);
    CHECK_STR(line, "hello there\n");
    CHECK(fgets(line, sizeof line, f) == NULL);
    CHECK_INT(pclose(f), 0);
  }
  static const struct {
    const char* command;
    const char* mode;
    const char* input;
    int status;
  } cases[] = {
      {"exit 3", "r", NULL, 3 << 8},
      {"stdio_probe count", "w", "hello", 5 << 8},
      {"stdio_probe count", "we", "", 0},
  };
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    ctest_case(cases[i].command);
    f = popen(cases[i].command, cases[i].mode);
    CHECK(f != NULL);
    if (f == NULL) continue;
    if (cases[i].input != NULL) CHECK_INT(fputs(cases[i].input, f), 0);
    CHECK_INT(pclose(f), cases[i].status);
  }
  ctest_case("bad mode");
  CHECK(popen("exit 0", "x") == NULL);
  CHECK_INT(errno, EINVAL);
  ctest_case("not made by popen");
  static char byte[1] = {'x'};
  f = fmemopen(byte, 1, "r");
  CHECK_FAIL(pclose(f), -1, ECHILD);

  /* With descriptor 0 closed the pipe's read end is descriptor 0 itself: the child must
   * keep it as its standard input. */
  ctest_case("pipe end is the target");
  int saved = dup(0);
  close(0);
  int ends[2];
  CHECK_INT(pipe(ends), 0);
  CHECK_INT(ends[0], 0);
  close(ends[0]);
  close(ends[1]);
  f = popen("stdio_probe count", "w");
  CHECK(f != NULL);
  if (f != NULL) {
    CHECK_INT(fputs("abcd", f), 0);
    CHECK_INT(pclose(f), 4 << 8);
  }
  dup2(saved, 0);
  close(saved);

  /* A second child must not hold the first one's pipe: closing the first stream is then
   * its end of input. Waiting is bounded, so a held pipe fails instead of hanging. */
  ctest_case("later children hold no earlier pipe");
  FILE* first = popen("stdio_probe count", "w");
  FILE* second = popen("stdio_probe count", "w");
  CHECK(first != NULL && second != NULL);
  if (first != NULL && second != NULL) {
    CHECK_INT(fputs("ab", first), 0);
    CHECK_INT(fclose(first), 0);
    int status = -1;
    pid_t ended = 0;
    for (int tries = 0; tries < 500 && ended == 0; ++tries) {
      ended = waitpid(-1, &status, WNOHANG);
      if (ended == 0) usleep(10000);
    }
    CHECK(ended > 0);
    CHECK_INT(status, 2 << 8);
    CHECK_INT(fputs("xyz", second), 0);
    CHECK_INT(pclose(second), 3 << 8);
  }
  ctest_case(0);
}

/* ---- temporary files ---- */

static void check_tmpfile(void) {
  char expected[L_tmpnam], name[L_tmpnam], text[32];
  snprintf(expected, sizeof expected, "/tmp/t%d_0", (int)getpid());
  CHECK_STR(tmpnam(NULL), expected);
  snprintf(expected, sizeof expected, "/tmp/t%d_1", (int)getpid());
  CHECK(tmpnam(name) == name);
  CHECK_STR(name, expected);
  /* The next name, 2, is taken by someone's file: tmpfile leaves it alone and uses 3. */
  char taken[L_tmpnam], next[L_tmpnam];
  snprintf(taken, sizeof taken, "/tmp/t%d_2", (int)getpid());
  snprintf(next, sizeof next, "/tmp/t%d_3", (int)getpid());
  put_text(taken, "keep");
  FILE* f = tmpfile();
  CHECK(f != NULL);
  if (f == NULL) return;
  CHECK_INT(fputs("scratch", f), 0);
  rewind(f);
  CHECK_INT(fgetc(f), 's');
  CHECK_INT(fclose(f), 0);
  CHECK_STR(file_text(taken, text, sizeof text), "keep");
  CHECK_STR(file_text(next, text, sizeof text), "scratch");
  snprintf(expected, sizeof expected, "/tmp/t%d_4", (int)getpid());
  CHECK_STR(tmpnam(NULL), expected);
}

/* ---- sizes that do not fit, counts that do not fit ---- */

static void check_overflow(void) {
  put_text("/over", "xyz");
  FILE* f = fopen("/over", "r+");
  CHECK(f != NULL);
  if (f == NULL) return;
  char buffer[4];
  size_t half = SIZE_MAX / 2 + 1;
  errno = 0;
  CHECK_INT(fread(buffer, half, 2, f), 0);
  CHECK_INT(errno, EOVERFLOW);
  CHECK_INT(ferror(f), 1);
  clearerr(f);
  CHECK_INT(ftell(f), 0);
  CHECK_INT(fgetc(f), 'x'); /* nothing was consumed */
  errno = 0;
  CHECK_INT(fwrite(buffer, 2, half, f), 0);
  CHECK_INT(errno, EOVERFLOW);
  CHECK_INT(fclose(f), 0);
  char text[8];
  CHECK_STR(file_text("/over", text, sizeof text), "xyz");
  CHECK_INT(fread(buffer, 0, 5, stdin), 0);

  /* A read-only stream refuses every piece at once, so the count is cheap to reach. */
  static char byte[1] = {'m'};
  f = fmemopen(byte, 1, "r");
  CHECK(f != NULL);
  if (f == NULL) return;
  static volatile int widest = INT_MAX;
  CHECK_INT(fprintf(f, "%*d", widest, 1), INT_MAX);
  errno = 0;
  CHECK_INT(fprintf(f, "%*d%d", widest, 1, 2), -1);
  CHECK_INT(errno, EOVERFLOW);
  fclose(f);
}

/* A write that fails drops the pending bytes and reports only what reached the kernel. */
static void check_write_failures(void) {
  put_text("/ro", "");
  static const struct {
    size_t n;
    size_t result;
  } cases[] = {{10, 10}, {4096, 0}, {5000, 0}};
  static char block[5000];
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    /* A descriptor open for reading only: every write to it fails. */
    FILE* f = fdopen(open("/ro", O_RDONLY), "w");
    CHECK(f != NULL);
    if (f == NULL) continue;
    CHECK_INT(fwrite(block, 1, cases[i].n, f), cases[i].result);
    CHECK_INT(ferror(f), cases[i].result == 0);
    CHECK_INT(fflush(f), cases[i].result == 0 ? 0 : -1); /* then nothing is pending */
    CHECK_INT(ferror(f), 1);
    fclose(f);
  }
  FILE* f = fdopen(open("/ro", O_RDONLY), "w");
  setvbuf(f, NULL, _IONBF, 0);
  CHECK_INT(fputs("abc", f), EOF);
  CHECK_INT(ferror(f), 1);
  fclose(f);
  f = fdopen(open("/ro", O_RDONLY), "w");
  setvbuf(f, NULL, _IOLBF, 0);
  CHECK_INT(fwrite("a\nb", 1, 3, f), 0);
  fclose(f);
  CHECK_INT(file_size("/ro"), 0);
}

/* ---- standard error, flushing everything ---- */

static void check_flush_all(void) {
  unlink("/a1");
  unlink("/a2");
  FILE* a = fopen("/a1", "w");
  FILE* b = fopen("/a2", "w");
  CHECK(a != NULL && b != NULL);
  if (a == NULL || b == NULL) return;
  CHECK_INT(fputs("aa", a), 0);
  CHECK_INT(fputs("bbb", b), 0);
  CHECK_INT(fflush(NULL), 0);
  CHECK_INT(file_size("/a1"), 2);
  CHECK_INT(file_size("/a2"), 3);
  CHECK_INT(fclose(a), 0);
  CHECK_INT(fclose(b), 0);
}

/* ---- closed stdout ---- */

/* stdout with a buffer of its own is closed; its object stays, and writes fail. */
static int closed_stdout(void) {
  /* The heap hands a freed block of 4000 bytes out again at once: so the block at
   * `first` becomes stdout's buffer, and after the close it is this test's. */
  char* first = malloc(4000);
  free(first);
  CHECK_INT(setvbuf(stdout, NULL, _IOFBF, 4000), 0);
  /* Descriptor 1 comes back for the report; stdout itself stays closed. */
  int saved = dup(1);
  CHECK_INT(fclose(stdout), 0);
  dup2(saved, 1);
  close(saved);
  char* reused = malloc(4000);
  CHECK(reused == first);
  memset(reused, 'P', 4000);
  CHECK_INT(fileno(stdout), -1);
  CHECK_INT(fputs("abc", stdout), 0);
  CHECK_INT(fflush(stdout), -1);
  CHECK_INT(errno, EBADF);
  CHECK_INT(ferror(stdout), 1);
  CHECK_INT(reused[0] == 'P' && reused[1] == 'P' && reused[2] == 'P', 1);
  CHECK_INT(fclose(stdout), -1);
  CHECK_INT(printf("%d", 5), 1);
  return ctest_finish();
}

/* ---- no memory for buffers ---- */

static int no_memory(void) {
  static char data[10000];
  for (size_t i = 0; i < sizeof data; ++i) data[i] = (char)('A' + i % 23);
  put_file("/big", data, sizeof data);
  /* Use up the heap in 4096-byte blocks, then in the smallest blocks, and give back one
   * 4096-byte block: room for a stream object, not for its buffer as well. */
  void* last = NULL;
  void* p;
  while ((p = malloc(4096)) != NULL) last = p;
  while (malloc(1) != NULL) {
  }
  CHECK(last != NULL);
  free(last);
  FILE* f = fopen("/big", "r");
  CHECK(f != NULL);
  if (f == NULL) return ctest_finish();
  CHECK(malloc(4096) == NULL);
  static char got[10000];
  CHECK_INT(fgetc(f), 'A');
  CHECK_INT(ungetc('A', f), 'A');
  CHECK_INT(fread(got, 1, 100, f), 100);
  CHECK_INT(ftell(f), 100);
  CHECK_INT(fread(got + 100, 1, sizeof got, f), sizeof got - 100);
  CHECK_MEM(got, data, sizeof data);
  CHECK_INT(feof(f), 1);
  CHECK_INT(fseek(f, 5, SEEK_SET), 0);
  char line[4];
  CHECK(fgets(line, sizeof line, f) == line);
  CHECK_MEM(line, data + 5, 3);
  CHECK_INT(fclose(f), 0);
  /* Writing goes straight to the descriptor. */
  f = fopen("/out", "w");
  CHECK(f != NULL);
  if (f == NULL) return ctest_finish();
  CHECK_INT(fputs("direct", f), 0);
  CHECK_INT(file_size("/out"), 6);
  CHECK_INT(fclose(f), 0);
  return ctest_finish();
}

int main(int argc, char** argv) {
  if (argc > 1 && strcmp(argv[1], "closed-stdout") == 0) return closed_stdout();
  if (argc > 1 && strcmp(argv[1], "no-memory") == 0) return no_memory();
  check_modes();
  check_append();
  check_ungetc_and_tell();
  check_seek_and_tell();
  check_memory_streams();
  check_getline();
  check_fgets();
  check_setvbuf();
  check_stdout_on_a_pipe();
  check_freopen();
  check_popen();
  check_tmpfile();
  check_overflow();
  check_write_failures();
  check_flush_all();
  return ctest_finish();
}
