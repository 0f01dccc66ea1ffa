/* Stream behaviour that shows only from outside the program: what reaches the terminal or
 * the pipes, and when. The driver runs it with one mode:
 *
 *   say WORD...   prints the words and a newline on stdout (a command for popen)
 *   count         reads stdin to its end; the exit status is the number of bytes
 *   lines         copies each line of stdin to stdout as "[line]"
 *   exit-flush    leaves output pending on stdout and in a file, then exits
 *   abort         leaves output pending on stdout, then aborts
 *   perror        perror with a prefix, with NULL and with ""
 *   tty-read      reports on stderr every byte that reading stdin delivers
 *   prompt        a prompt without newline, then reads a line
 *   tty-buffer    three letters, then a newline; three more, then fflush; each step
 *                 waits for one raw byte on descriptor 0 */
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static int say(int argc, char** argv) {
  for (int i = 2; i < argc; ++i) printf(i > 2 ? " %s" : "%s", argv[i]);
  putchar('\n');
  return 0;
}

static int count(void) {
  int n = 0;
  while (getchar() != EOF) ++n;
  return n;
}

static int lines(void) {
  char line[64];
  while (fgets(line, sizeof line, stdin) != NULL) printf("[%s]", line);
  return 0;
}

static int exit_flush(void) {
  FILE* f = fopen("/pending", "w");
  if (f == NULL) return 2;
  fputs("in the file", f);
  fputs("on stdout", stdout);
  exit(7);
}

static int tty_read(void) {
  fprintf(stderr, "ready tty=%d\n", isatty(0));
  int c;
  while ((c = getchar()) != EOF) fprintf(stderr, "%02x\n", c);
  fprintf(stderr, "EOF\n");
  return 0;
}

static int prompt(void) {
  char line[64];
  printf("name? ");
  if (fgets(line, sizeof line, stdin) == NULL) return 1;
  fprintf(stderr, "got [%s]\n", line);
  return 0;
}

/* Tells the driver that a step is done and waits for its go-ahead. */
static void step(void) {
  char c;
  fprintf(stderr, "ready\n");
  (void)!read(0, &c, 1);
}

static int tty_buffer(void) {
  fputs("xyz", stdout);
  step();
  fputs("\n", stdout);
  fputs("uvw", stdout);
  step();
  fflush(stdout);
  step();
  return 0;
}

int main(int argc, char** argv) {
  const char* mode = argc > 1 ? argv[1] : "";
  if (strcmp(mode, "say") == 0) return say(argc, argv);
  if (strcmp(mode, "count") == 0) return count();
  if (strcmp(mode, "lines") == 0) return lines();
  if (strcmp(mode, "exit-flush") == 0) return exit_flush();
  if (strcmp(mode, "abort") == 0) {
    fputs("before abort", stdout);
    abort();
  }
  if (strcmp(mode, "perror") == 0) {
    errno = ENOENT;
    perror("probe");
    errno = EBADF;
    perror(NULL);
    errno = EEXIST;
    perror("");
    return 0;
  }
  if (strcmp(mode, "tty-read") == 0) return tty_read();
  if (strcmp(mode, "prompt") == 0) return prompt();
  if (strcmp(mode, "tty-buffer") == 0) return tty_buffer();
  fprintf(stderr, "stdio_probe: unknown mode %s\n", mode);
  return 2;
}
