// Temporary names and files under /tmp.
#include <errno.h>
#include <fcntl.h>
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
    // Owner-only from the moment it exists: others have no business in it.
    int fd = open(name, O_RDWR | O_CREAT | O_EXCL, 0600);
    if (fd < 0) {
      if (errno != EEXIST) return nullptr;
      continue;
    }
    FILE* f = fdopen(fd, "w+");
    if (f == nullptr) {
      close(fd);
      unlink(name);
    }
    return f;
  }
  return nullptr;
}

}  // extern "C"
