/* Prints "[NAME] untouched" for gethostname with the buffer length given as the
 * argument ("max" for the largest size_t), where untouched says that nothing was written
 * past that length; "error ERRNO untouched" when the call fails. */
#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

int main(int argc, char** argv) {
  size_t len = argc < 2 ? 64 : strcmp(argv[1], "max") == 0 ? SIZE_MAX : strtoul(argv[1], NULL, 10);
  char name[300];
  memset(name, '#', sizeof name);
  int result = gethostname(name, len);
  int error = errno;
  int untouched = 1;
  for (size_t i = len; i < sizeof name; ++i) untouched &= name[i] == '#';
  const char* state = untouched ? "untouched" : "overrun";
  if (result != 0) {
    printf("error %d %s\n", error, state);
  } else if (memchr(name, '\0', sizeof name) == NULL) {
    printf("unterminated %s\n", state);
  } else {
    printf("[%s] %s\n", name, state);
  }
  return 0;
}
