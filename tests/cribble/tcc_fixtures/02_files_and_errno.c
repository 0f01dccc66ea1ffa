/* A program tcc writes is a static velmora executable: it starts, reaches the kernel
 * through the C library (files, errno) and ends with its status. */
#include <errno.h>
#include <stdio.h>
#include <string.h>

int main(int argc, char** argv) {
  FILE* f = fopen("02_scratch.txt", "w");
  if (!f) return 1;
  fprintf(f, "%s %d\n", argv[0], argc);
  fclose(f);
  char line[128] = "";
  f = fopen("02_scratch.txt", "r");
  if (!f || !fgets(line, sizeof line, f)) return 2;
  fclose(f);
  remove("02_scratch.txt");
  fputs(line, stdout);
  errno = 0;
  if (fopen("02_no_such_file", "r") == NULL && errno == ENOENT) puts("ENOENT");
  return 3;
}
