// The message of errno on standard error.
#include <errno.h>
#include <string.h>

#include "stdio/file.hpp"

extern "C" void perror(const char* s) {
  const char* message = strerror(errno);
  if (s != nullptr && *s != '\0') {
    fprintf(stderr, "%s: %s\n", s, message);
  } else {
    fprintf(stderr, "%s\n", message);
  }
}
