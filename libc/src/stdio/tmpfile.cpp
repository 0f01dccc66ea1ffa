// Temporary names and files under /tmp.
#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include "stdio/file.hpp"

namespace {

constexpr size_t kNameSize = 32;
// tmpfile gives up after this many names that exist already.
constexpr int kCreateAttempts = 4096;

unsigned name_counter = 0;
char static_name[kNameSize];

// Makes sure /tmp exists and writes the next name into `name`.
void next_name(char* name) {
  int saved = errno;
  mkdir("/tmp", 0777);
  errno = saved;
  snprintf(name, kNameSize, "/tmp/t%d_%u", getpid(), name_counter++);
}

}  // namespace

extern "C" {

char* tmpnam(char* s) {
  char* name = s != nullptr ? s : static_name;
  next_name(name);
  return name;
}

FILE* tmpfile(void) {
  // Exclusive creation: a file of that name, left by an earlier process with the same
  // id, is someone's data; the next name is tried instead.
  for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
    char name[kNameSize];
    next_name(name);
    FILE* f = fopen(name, "w+x");
    if (f != nullptr || errno != EEXIST) return f;
  }
  return nullptr;
}

}  // extern "C"
