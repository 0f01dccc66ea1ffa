/* A stand-in for the compiler in the runner's tests, doing what the test source says.
 *
 * As the compiler ("fake_tcc [ARGS...] SOURCE -o OUTPUT") it reads SOURCE, whose lines
 * "compile: ACTION" it follows in order, and unless an action ended it, writes OUTPUT as
 * a copy of itself followed by a trailer with the lines "run: ACTION" of SOURCE. As that
 * program (any other command line) it follows the trailer's actions. ACTION is one of:
 *   say TEXT   write TEXT and a line feed to standard output
 *   warn TEXT  the same on standard error
 *   args       write each argument (after the command) on a line of its own
 *   exit N     end with status N
 *   hang       sleep for ever
 *   crash      end by a segmentation fault */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static const char TRAILER[] = "\n@@fake_tcc run actions@@\n";

static char* read_all(const char* path, size_t* size) {
  FILE* f = fopen(path, "rb");
  if (!f) return 0;
  size_t capacity = 1 << 16, n = 0;
  char* data = malloc(capacity + 1);
  size_t got;
  while (data && (got = fread(data + n, 1, capacity - n, f)) > 0) {
    n += got;
    if (n == capacity) data = realloc(data, (capacity *= 2) + 1);
  }
  fclose(f);
  if (!data) return 0;
  data[n] = '\0';
  *size = n;
  return data;
}

/* Follows the actions of the lines of text beginning with prefix. */
static void act(const char* text, const char* prefix, int argc, char** argv) {
  size_t plen = strlen(prefix);
  for (const char* line = text; *line;) {
    const char* end = strchr(line, '\n');
    if (!end) end = line + strlen(line);
    if ((size_t)(end - line) > plen && strncmp(line, prefix, plen) == 0) {
      const char* a = line + plen;
      int n = (int)(end - a);
      if (strncmp(a, "say ", 4) == 0) {
        printf("%.*s\n", n - 4, a + 4);
      } else if (strncmp(a, "warn ", 5) == 0) {
        fprintf(stderr, "%.*s\n", n - 5, a + 5);
      } else if (strncmp(a, "args", 4) == 0) {
        for (int i = 1; i < argc; ++i) printf("%s\n", argv[i]);
      } else if (strncmp(a, "exit ", 5) == 0) {
        fflush(stdout);
        exit(atoi(a + 5));
      } else if (strncmp(a, "hang", 4) == 0) {
        fflush(stdout);
        for (;;) sleep(1000);
      } else if (strncmp(a, "crash", 5) == 0) {
        fflush(stdout);
        *(volatile int*)0 = 1;
      }
    }
    line = *end ? end + 1 : end;
  }
  fflush(stdout);
}

static int compile(char** argv, int o) {
  size_t size;
  char* source = read_all(argv[o - 1], &size);
  if (!source) {
    fprintf(stderr, "fake_tcc: cannot read %s\n", argv[o - 1]);
    return 1;
  }
  act(source, "compile: ", o - 1, argv);
  size_t self_size;
  char* self = read_all(argv[0], &self_size);
  int fd = open(argv[o + 1], O_WRONLY | O_CREAT | O_TRUNC, 0755);
  if (!self || fd < 0) {
    fprintf(stderr, "fake_tcc: cannot write %s\n", argv[o + 1]);
    return 1;
  }
  int ok = write(fd, self, self_size) == (long)self_size &&
           write(fd, TRAILER, sizeof TRAILER - 1) == (long)(sizeof TRAILER - 1) &&
           write(fd, source, size) == (long)size;
  close(fd);
  return ok ? 0 : 1;
}

static int run(int argc, char** argv) {
  size_t size;
  char* self = read_all(argv[0], &size);
  if (!self) return 1;
  /* The trailer is the last copy of its text: the program itself holds one too. */
  char* actions = 0;
  size_t n = sizeof TRAILER - 1;
  for (size_t i = 0; i + n <= size; ++i)
    if (memcmp(self + i, TRAILER, n) == 0) actions = self + i + n;
  if (actions) act(actions, "run: ", argc, argv);
  return 0;
}

int main(int argc, char** argv) {
  if (argc >= 4 && strcmp(argv[argc - 2], "-o") == 0) return compile(argv, argc - 2);
  return run(argc, argv);
}
