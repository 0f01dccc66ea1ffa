/* cribble: compiles, runs and checks tcc's numbered test programs one by one.
 *
 * For every selected test NAME of the test directory it compiles NAME.c with tcc into
 * ./t_NAME, runs that program, captures everything both print into NAME.output, compares
 * the capture with NAME.expect after a light normalisation and prints one result line;
 * a summary and the exit status (1 when anything failed) close the run. One child at a
 * time, each under a time limit measured on the monotonic clock. */
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#define NAME_SIZE 512
#define MAX_ARGS 64

enum { PASSED = 0, FAILED = 1, SKIPPED = 2 };
enum { CHILD_CANNOT_START = -1, CHILD_TIMED_OUT = -2 };

static const char USAGE[] = "usage: cribble [-v] [-k] [-t sec] [-d dir] [--tcc path] [test...]\n";

struct Settings {
  int verbose;
  int keep;
  int time_limit;
  const char* dir;
  const char* tcc;
  char** selectors;
  int selector_count;
};

static struct Settings settings = {0, 0, 60, "initfs:src/tests2", "tcc", 0, 0};

struct Skip {
  const char* test;
  const char* reason;
};

static const struct Skip SKIPS[] = {
    {"34_array_assignment", "C 標準ではない（Makefile でも SKIP）"},
    {"98_al_ax_extend", "i386 のみ"},
    {"99_fastcall", "i386 のみ"},
    {"112_backtrace", "bcheck なし"},
    {"113_btdll", "共有ライブラリなし"},
    {"114_bound_signal", "bcheck なし"},
    {"115_bound_setjmp", "bcheck なし"},
    {"116_bound_setjmp2", "bcheck なし"},
    {"117_builtins", "bcheck なし"},
    {"126_bound_global", "bcheck なし"},
    {"132_bound_test", "bcheck なし"},
    {"138_arm64_encoding", "arm64 のみ"},
    {"139_arm64_errors", "arm64 のみ"},
    {"140_arm64_extasm", "arm64 のみ"},
    {"141_riscv_asm", "riscv64 のみ"},
    {"145_winarm64_interlocked", "win arm64 のみ"},
    {"146_tls_extern", "ホストの cc でリンクするテスト"},
    {"148_linker_symbols", "共有ライブラリなし"},
};

struct Special {
  const char* test;
  const char* compile_args; /* split at spaces */
  const char* run_args;     /* split at tabs when it holds one, else at spaces */
};

static const struct Special SPECIALS[] = {
    {"22_floating_point", "-lm", 0},
    {"24_math_library", "-lm", 0},
    {"31_args", 0, "arg1 arg2 arg3 arg4 arg5"},
    {"46_grep", 0, "[^* ]*[:a:d: ]+\\:\\*-/: $\t%s/46_grep.c"},
    {"60_errors_and_warnings", "-dt", 0},
    {"76_dollars_in_identifiers", "-fdollars-in-identifiers", 0},
    {"96_nodata_wanted", "-dt", 0},
    {"104_inline", "%s/104+_inline.c", 0},
    {"106_versym", "-pthread", 0},
    {"120_alias", "%s/120+_alias.c", 0},
    {"124_atomic_counter", "-pthread", 0},
    {"125_atomic_misc", "-dt", 0},
    {"128_run_atexit", "-dt", 0},
    {"144_tls", "-pthread", 0},
};

#define COUNT(a) (sizeof(a) / sizeof((a)[0]))

/* ---- the monotonic clock ---- */

static long long now_ms(void) {
  struct timespec ts;
  if (clock_gettime(CLOCK_MONOTONIC, &ts) != 0) return 0;
  return (long long)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

/* ---- the progress line, kept on the terminal's bottom line only ---- */

static int progress_on;
static int progress_index, progress_total;
static long long run_start_ms;
static long long progress_shown_s = -1;

static void progress_show(void) {
  if (!progress_on) return;
  long long s = (now_ms() - run_start_ms) / 1000;
  progress_shown_s = s;
  printf("\r\033[Ktest %d of %d, %lld:%02lld", progress_index, progress_total, s / 60, s % 60);
}

/* Refreshes the line when its seconds have moved on. */
static void progress_tick(void) {
  if (progress_on && (now_ms() - run_start_ms) / 1000 != progress_shown_s) progress_show();
}

static void progress_clear(void) {
  if (progress_on) printf("\r\033[K");
}

/* A result line, in place of the progress line. */
static void result_line(const char* format, ...) {
  progress_clear();
  va_list ap;
  va_start(ap, format);
  vprintf(format, ap);
  va_end(ap);
}

/* ---- names and selection ---- */

static int digit_run(const char* s) {
  int n = 0;
  while (s[n] >= '0' && s[n] <= '9') ++n;
  return n;
}

/* A test source: 2 or 3 digits, '_', and a name ending in ".c". */
static int is_test_source(const char* entry) {
  size_t len = strlen(entry);
  int digits = digit_run(entry);
  if (digits < 2 || digits > 3 || entry[digits] != '_') return 0;
  return len >= 3 && strcmp(entry + len - 2, ".c") == 0;
}

static int selector_matches(const char* selector, const char* test) {
  if (strcmp(selector, test) == 0) return 1;
  size_t n = strlen(selector);
  if (n == 0 || strspn(selector, "0123456789") != n) return 0;
  return strncmp(test, selector, n) == 0 && test[n] == '_';
}

static int selected(const char* test) {
  if (settings.selector_count == 0) return 1;
  for (int i = 0; i < settings.selector_count; ++i)
    if (selector_matches(settings.selectors[i], test)) return 1;
  return 0;
}

/* All 2-digit tests before all 3-digit ones; within one length, by name. */
static int compare_tests(const void* a, const void* b) {
  const char* x = *(const char* const*)a;
  const char* y = *(const char* const*)b;
  int dx = digit_run(x), dy = digit_run(y);
  if (dx != dy) return dx < dy ? -1 : 1;
  return strcmp(x, y);
}

struct List {
  char** names;
  int count;
  int capacity;
};

static int list_push(struct List* list, char* name) {
  if (list->count == list->capacity) {
    int capacity = list->capacity ? list->capacity * 2 : 64;
    char** grown = realloc(list->names, (size_t)capacity * sizeof(char*));
    if (!grown) return -1;
    list->names = grown;
    list->capacity = capacity;
  }
  list->names[list->count++] = name;
  return 0;
}

/* Lists the selected tests, sorted; -1 with errno when the directory cannot be read. */
static int collect_tests(struct List* list) {
  DIR* dir = opendir(settings.dir);
  if (!dir) return -1;
  struct dirent* entry;
  while ((entry = readdir(dir)) != 0) {
    if (!is_test_source(entry->d_name)) continue;
    char* name = strndup(entry->d_name, strlen(entry->d_name) - 2);
    if (!name) continue;
    if (!selected(name) || list_push(list, name) != 0) free(name);
  }
  closedir(dir);
  qsort(list->names, (size_t)list->count, sizeof(char*), compare_tests);
  return 0;
}

/* ---- argument vectors ---- */

/* Splits text at sep into pieces, each with its first "%s" replaced by the test
 * directory, appended to argv; returns the new count. The pieces are allocated. */
static int append_args(char** argv, int count, const char* text, char sep) {
  if (!text) return count;
  const char* p = text;
  while (*p != '\0' && count < MAX_ARGS - 1) {
    const char* end = strchr(p, sep);
    if (!end) end = p + strlen(p);
    if (end > p) {
      char* piece = strndup(p, (size_t)(end - p));
      char* mark = piece ? strstr(piece, "%s") : 0;
      if (mark) {
        size_t size = strlen(piece) + strlen(settings.dir) + 1;
        char* replaced = malloc(size);
        if (replaced)
          snprintf(replaced, size, "%.*s%s%s", (int)(mark - piece), piece, settings.dir, mark + 2);
        free(piece);
        piece = replaced;
      }
      if (piece) argv[count++] = piece;
    }
    p = *end ? end + 1 : end;
  }
  argv[count] = 0;
  return count;
}

static void free_args(char** argv, int from) {
  for (int i = from; argv[i]; ++i) free(argv[i]);
}

/* ---- children ---- */

/* Runs argv with out as standard output and error and an empty standard input; returns
 * the wait status, CHILD_CANNOT_START or CHILD_TIMED_OUT. */
static int run_child(char* const* argv, int out) {
  int fds[2];
  if (pipe(fds) != 0) return CHILD_CANNOT_START;
  pid_t pid = fork();
  if (pid < 0) {
    close(fds[0]);
    close(fds[1]);
    return CHILD_CANNOT_START;
  }
  if (pid == 0) {
    close(fds[1]);
    dup2(fds[0], 0);
    dup2(out, 1);
    dup2(out, 2);
    execvp(argv[0], argv);
    fprintf(stderr, "exec %s: %s\n", argv[0], strerror(errno));
    _exit(127);
  }
  close(fds[0]);
  close(fds[1]);
  long long start = now_ms();
  for (;;) {
    int status = 0;
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) return status;
    if (r < 0 && errno != EINTR) return CHILD_CANNOT_START;
    if (now_ms() - start > (long long)settings.time_limit * 1000) {
      kill(pid, SIGKILL);
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      return CHILD_TIMED_OUT;
    }
    progress_tick();
    usleep(20000);
  }
}

static int ended_by_signal(int status) {
  return (status & 0x7f) != 0;
}

static int exit_code(int status) {
  return (status >> 8) & 0xff;
}

/* The reason a child's result gives, or 0: texts[0] timed out, [1] cannot start, [2]
 * ended by a signal. */
static const char* child_reason(int status, const char* const texts[3]) {
  if (status == CHILD_TIMED_OUT) return texts[0];
  if (status == CHILD_CANNOT_START) return texts[1];
  if (ended_by_signal(status)) return texts[2];
  return 0;
}

/* ---- texts ---- */

struct Text {
  char* data;
  size_t size;
};

/* Reads a whole file; -1 when it cannot be opened or read. */
static int read_whole(const char* path, struct Text* text) {
  FILE* f = fopen(path, "rb");
  if (!f) return -1;
  size_t capacity = 4096, size = 0;
  char* data = malloc(capacity);
  for (;;) {
    if (!data) break;
    size += fread(data + size, 1, capacity - size - 1, f);
    if (size < capacity - 1) break;
    char* grown = realloc(data, capacity * 2);
    if (!grown) {
      free(data);
      data = 0;
      break;
    }
    data = grown;
    capacity *= 2;
  }
  int failed = !data || ferror(f);
  fclose(f);
  if (failed) {
    free(data);
    return -1;
  }
  data[size] = '\0';
  text->data = data;
  text->size = size;
  return 0;
}

/* Deletes every occurrence of pattern from text. */
static void delete_all(struct Text* text, const char* pattern) {
  size_t n = strlen(pattern);
  if (n == 0) return;
  char* out = text->data;
  const char* in = text->data;
  const char* end = text->data + text->size;
  while (in < end) {
    if ((size_t)(end - in) >= n && memcmp(in, pattern, n) == 0) {
      in += n;
    } else {
      *out++ = *in++;
    }
  }
  *out = '\0';
  text->size = (size_t)(out - text->data);
}

static int is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\r';
}

/* Every run of blanks becomes one space, but a run before a line feed or at the end is
 * dropped; then the final line feeds go. */
static void normalise(struct Text* text) {
  char* out = text->data;
  const char* in = text->data;
  const char* end = text->data + text->size;
  while (in < end) {
    if (is_blank(*in)) {
      while (in < end && is_blank(*in)) ++in;
      if (in < end && *in != '\n') *out++ = ' ';
    } else {
      *out++ = *in++;
    }
  }
  while (out > text->data && out[-1] == '\n') --out;
  *out = '\0';
  text->size = (size_t)(out - text->data);
}

static int texts_equal(const struct Text* a, const struct Text* b) {
  return a->size == b->size && memcmp(a->data, b->data, a->size) == 0;
}

/* Length of the line starting at p (up to its line feed or the text's end). */
static size_t line_length(const char* p, const char* end) {
  const char* q = p;
  while (q < end && *q != '\n') ++q;
  return (size_t)(q - p);
}

/* Prints the first line at which the two texts differ. */
static void show_difference(const struct Text* expected, const struct Text* got) {
  const char *e = expected->data, *e_end = e + expected->size;
  const char *g = got->data, *g_end = g + got->size;
  int line = 1;
  for (;;) {
    int e_more = e < e_end, g_more = g < g_end;
    size_t el = e_more ? line_length(e, e_end) : 0;
    size_t gl = g_more ? line_length(g, g_end) : 0;
    if (!e_more || !g_more || el != gl || memcmp(e, g, el) != 0) {
      printf("    line %d\n    -%.*s\n    +%.*s\n", line, (int)el, e_more ? e : "", (int)gl,
             g_more ? g : "");
      return;
    }
    e += el + 1;
    g += gl + 1;
    ++line;
  }
}

/* ---- one test ---- */

static const struct Skip* find_skip(const char* name) {
  for (size_t i = 0; i < COUNT(SKIPS); ++i)
    if (strcmp(SKIPS[i].test, name) == 0) return &SKIPS[i];
  return 0;
}

static const struct Special* find_special(const char* name) {
  const struct Special* found = 0;
  for (size_t i = 0; i < COUNT(SPECIALS); ++i)
    if (strcmp(SPECIALS[i].test, name) == 0) found = &SPECIALS[i];
  return found;
}

struct Files {
  char source[NAME_SIZE];
  char expect[NAME_SIZE];
  char program[NAME_SIZE];
  char run[NAME_SIZE];
  char capture[NAME_SIZE];
};

static void name_files(const char* name, struct Files* f) {
  snprintf(f->source, NAME_SIZE, "%s/%s.c", settings.dir, name);
  snprintf(f->expect, NAME_SIZE, "%s/%s.expect", settings.dir, name);
  snprintf(f->program, NAME_SIZE, "t_%s", name);
  snprintf(f->run, NAME_SIZE, "./t_%s", name);
  snprintf(f->capture, NAME_SIZE, "%s.output", name);
}

static const char* const COMPILE_REASONS[3] = {"tcc が時間切れ", "tcc を起動できない",
                                               "tcc がシグナルで終了"};
static const char* const RUN_REASONS[3] = {"実行が時間切れ", "実行できない",
                                           "実行がシグナルで終了"};

/* Compiles and, when that succeeds, runs the test with its output into out; returns the
 * reason either step gives, or 0. */
static const char* build_and_run(const struct Special* special, struct Files* f, int out) {
  char* argv[MAX_ARGS + 4];
  argv[0] = (char*)settings.tcc;
  argv[1] = 0;
  int count = append_args(argv, 1, special ? special->compile_args : 0, ' ');
  argv[count++] = f->source;
  argv[count++] = "-o";
  argv[count++] = f->program;
  argv[count] = 0;
  int status = run_child(argv, out);
  for (int i = 1; i < count - 3; ++i) free(argv[i]);
  const char* reason = child_reason(status, COMPILE_REASONS);
  if (reason || exit_code(status) != 0) return reason;

  const char* run_args = special ? special->run_args : 0;
  char sep = run_args && strchr(run_args, '\t') ? '\t' : ' ';
  argv[0] = f->run;
  argv[1] = 0;
  append_args(argv, 1, run_args, sep);
  status = run_child(argv, out);
  free_args(argv, 1);
  return child_reason(status, RUN_REASONS);
}

static int run_test(const char* name) {
  const struct Skip* skip = find_skip(name);
  if (skip) {
    result_line("SKIP %s (%s)\n", name, skip->reason);
    return SKIPPED;
  }
  const struct Special* special = find_special(name);
  struct Files f;
  name_files(name, &f);

  int out = open(f.capture, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (out < 0) {
    result_line("FAIL %s (%s: %s)\n", name, f.capture, strerror(errno));
    return FAILED;
  }
  const char* reason = build_and_run(special, &f, out);
  close(out);

  struct Text expected, got;
  if (read_whole(f.expect, &expected) != 0) {
    result_line("FAIL %s (%s が無い)\n", name, f.expect);
    return FAILED;
  }
  if (read_whole(f.capture, &got) != 0) {
    got.data = strdup("");
    got.size = 0;
    if (!got.data) {
      free(expected.data);
      result_line("FAIL %s (%s: %s)\n", name, f.capture, strerror(ENOMEM));
      return FAILED;
    }
  }
  char prefix[NAME_SIZE];
  snprintf(prefix, NAME_SIZE, "%s/", settings.dir);
  delete_all(&got, prefix);
  normalise(&expected);
  normalise(&got);

  int result;
  if (texts_equal(&expected, &got)) {
    result_line("PASS %s\n", name);
    if (!settings.keep) {
      unlink(f.program);
      unlink(f.capture);
    }
    result = PASSED;
  } else {
    if (!reason) reason = access(f.program, F_OK) != 0 ? "コンパイルの出力が違う" : "出力が違う";
    result_line("FAIL %s (%s)\n", name, reason);
    if (settings.verbose) show_difference(&expected, &got);
    if (!settings.keep) unlink(f.program);
    result = FAILED;
  }
  free(expected.data);
  free(got.data);
  return result;
}

/* ---- command line ---- */

static void usage(void) {
  fputs(USAGE, stderr);
  exit(2);
}

static void parse_options(int argc, char** argv) {
  int i = 1;
  for (; i < argc && argv[i][0] == '-'; ++i) {
    const char* o = argv[i];
    if (strcmp(o, "-v") == 0) {
      settings.verbose = 1;
    } else if (strcmp(o, "-k") == 0) {
      settings.keep = 1;
    } else if (strcmp(o, "-t") == 0 || strcmp(o, "-d") == 0 || strcmp(o, "--tcc") == 0) {
      if (i + 1 >= argc) usage();
      const char* value = argv[++i];
      if (o[1] == 't')
        settings.time_limit = atoi(value);
      else if (o[1] == 'd')
        settings.dir = value;
      else
        settings.tcc = value;
    } else {
      usage();
    }
  }
  settings.selectors = argv + i;
  settings.selector_count = argc - i;
}

int main(int argc, char** argv) {
  parse_options(argc, argv);
  setvbuf(stdout, 0, _IONBF, 0);

  struct List tests = {0, 0, 0};
  if (collect_tests(&tests) != 0) {
    fprintf(stderr, "cribble: %s: %s\n", settings.dir, strerror(errno));
    return 1;
  }
  progress_on = isatty(1);
  progress_total = tests.count;
  run_start_ms = now_ms();

  int counts[3] = {0, 0, 0};
  for (int i = 0; i < tests.count; ++i) {
    progress_index = i + 1;
    progress_show();
    int result = run_test(tests.names[i]);
    ++counts[result];
  }
  progress_clear();
  printf("cribble: %d passed, %d failed, %d skipped (%d total)\n", counts[PASSED], counts[FAILED],
         counts[SKIPPED], tests.count);
  return counts[FAILED] ? 1 : 0;
}
