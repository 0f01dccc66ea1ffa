// Directory streams. A directory reads as one entry name per line, a trailing "/"
// marking a subdirectory; opendir reads the whole listing at once, so a stream holds
// no descriptor.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "internal/file.hpp"
#include "internal/syscall.hpp"
#include "internal/text.hpp"

struct __dirstream {
  char* text;
  size_t length;
  size_t position;
  struct dirent entry;
};

namespace {

constexpr size_t kFirstListingSize = 1024;
constexpr size_t kNameLimit = 255;

// Reads until end of file or an error (errno set, the text so far kept).
void read_listing(int fd, DIR* dir) {
  size_t capacity = kFirstListingSize;
  for (;;) {
    if (dir->length == capacity) {
      auto* grown = static_cast<char*>(realloc(dir->text, capacity * 2));
      if (grown == nullptr) return;
      dir->text = grown;
      capacity *= 2;
    }
    ssize_t n = read(fd, dir->text + dir->length, capacity - dir->length);
    if (n <= 0) return;
    dir->length += static_cast<size_t>(n);
  }
}

}  // namespace

extern "C" {

DIR* opendir(const char* path) {
  int fd = open(path, O_RDONLY | O_DIRECTORY);
  if (fd < 0) return nullptr;
  struct stat st;
  if (libc::read_status(fd, &st) < 0 || !S_ISDIR(st.st_mode)) {
    close(fd);
    return static_cast<DIR*>(libc::fail_null_with(ENOTDIR));
  }
  auto* dir = static_cast<DIR*>(malloc(sizeof(DIR)));
  char* text = static_cast<char*>(malloc(kFirstListingSize));
  if (dir == nullptr || text == nullptr) {
    free(dir);
    free(text);
    close(fd);
    return static_cast<DIR*>(libc::fail_null_with(ENOMEM));
  }
  libc::zero_bytes(dir, sizeof *dir);
  dir->text = text;
  read_listing(fd, dir);
  close(fd);
  return dir;
}

struct dirent* readdir(DIR* dir) {
  while (dir->position < dir->length) {
    const char* line = dir->text + dir->position;
    size_t n = 0;
    while (dir->position + n < dir->length && line[n] != '\n') ++n;
    dir->position += n < dir->length - dir->position ? n + 1 : n;
    if (n == 0) continue;
    dir->entry.d_type = DT_UNKNOWN;
    if (n > 1 && line[n - 1] == '/') {
      --n;
      dir->entry.d_type = DT_DIR;
    }
    libc::copy_text(dir->entry.d_name, kNameLimit + 1, line, n);
    ++dir->entry.d_ino;
    return &dir->entry;
  }
  return nullptr;
}

void rewinddir(DIR* dir) {
  dir->position = 0;
}

int closedir(DIR* dir) {
  free(dir->text);
  free(dir);
  return 0;
}

}  // extern "C"
