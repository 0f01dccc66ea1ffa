// basename and dirname: both work in place, cutting their argument.
#include <libgen.h>
#include <stddef.h>

namespace {

// Rebuilt at every call, so a caller who changed the text gets "." again.
char* dot() {
  static char text[2];
  text[0] = '.';
  text[1] = '\0';
  return text;
}

// The length of path without trailing slashes, keeping the first character.
size_t trimmed_length(const char* path) {
  size_t n = 0;
  while (path[n] != '\0') ++n;
  while (n > 1 && path[n - 1] == '/') --n;
  return n;
}

}  // namespace

extern "C" {

char* basename(char* path) {
  if (path == nullptr || path[0] == '\0') return dot();
  size_t n = trimmed_length(path);
  path[n] = '\0';
  if (n == 1 && path[0] == '/') return path;
  size_t start = n;
  while (start > 0 && path[start - 1] != '/') --start;
  return path + start;
}

char* dirname(char* path) {
  if (path == nullptr || path[0] == '\0') return dot();
  size_t slash = trimmed_length(path);
  while (slash > 0 && path[slash - 1] != '/') --slash;
  if (slash == 0) return dot();
  size_t cut = slash - 1;  // the `/` before the last component
  while (cut > 0 && path[cut - 1] == '/') --cut;
  path[cut == 0 ? 1 : cut] = '\0';
  return path;
}

}  // extern "C"
