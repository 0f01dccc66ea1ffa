// realpath: purely textual. No component is looked up and symbolic links are not
// followed; the result always starts with `/`, also below a scheme-path working
// directory.
#include <errno.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "internal/syscall.hpp"

namespace {

constexpr size_t kBufferSize = 4096;

// The text being built, bounded by the buffer; false once something did not fit.
class PathBuffer {
 public:
  bool append(const char* text, size_t n) {
    if (length_ + n >= kBufferSize) return false;
    memcpy(text_ + length_, text, n);
    length_ += n;
    text_[length_] = '\0';
    return true;
  }
  // Back to the last `/`, or to nothing.
  void drop_last() {
    while (length_ > 0 && text_[length_ - 1] != '/') --length_;
    if (length_ > 0) --length_;
    text_[length_] = '\0';
  }
  const char* text() const { return text_; }
  size_t length() const { return length_; }

 private:
  char text_[kBufferSize] = {};
  size_t length_ = 0;
};

// The input: an absolute path as it is, a relative one after the working directory.
bool full_input(const char* path, PathBuffer& input) {
  if (path[0] != '/') {
    char cwd[kBufferSize];
    if (getcwd(cwd, sizeof cwd) == nullptr) return false;
    if (!input.append(cwd, strlen(cwd)) || !input.append("/", 1)) {
      errno = ENAMETOOLONG;
      return false;
    }
  }
  if (!input.append(path, strlen(path))) {
    errno = ENAMETOOLONG;
    return false;
  }
  return true;
}

bool resolve(const char* input, PathBuffer& output) {
  const char* p = input;
  while (*p != '\0') {
    while (*p == '/') ++p;
    const char* start = p;
    while (*p != '\0' && *p != '/') ++p;
    size_t n = static_cast<size_t>(p - start);
    if (n == 0 || (n == 1 && start[0] == '.')) continue;
    if (n == 2 && start[0] == '.' && start[1] == '.') {
      output.drop_last();
    } else if (!output.append("/", 1) || !output.append(start, n)) {
      // Only the first component can grow by its `/`, below a scheme-path directory.
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" char* realpath(const char* __restrict path, char* __restrict resolved) {
  if (path == nullptr) return static_cast<char*>(libc::fail_null_with(EINVAL));
  PathBuffer input;
  if (!full_input(path, input)) return nullptr;
  PathBuffer output;
  if (!resolve(input.text(), output)) return static_cast<char*>(libc::fail_null_with(ENAMETOOLONG));
  if (output.length() == 0) output.append("/", 1);
  if (resolved == nullptr) return strdup(output.text());
  memcpy(resolved, output.text(), output.length() + 1);
  return resolved;
}
