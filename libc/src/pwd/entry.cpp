#include "pwd/entry.hpp"

#include <fcntl.h>
#include <unistd.h>

#include "stdlib/passwd_scan.hpp"

namespace libc::pwd {

namespace {

char root_dir[] = "/";

char* cut_at_colon(char* s) {
  for (; *s != '\0'; ++s) {
    if (*s == ':') {
      *s = '\0';
      return s + 1;
    }
  }
  return nullptr;
}

bool parse_id(const char* text, unsigned& id) {
  if (*text == '\0') return false;
  unsigned long long value = 0;
  for (; *text != '\0'; ++text) {
    if (*text < '0' || *text > '9') return false;
    value = value * 10 + static_cast<unsigned>(*text - '0');
    if (value > 0xFFFFFFFFULL) return false;
  }
  id = static_cast<unsigned>(value);
  return true;
}

}  // namespace

bool split_entry(char* line, Fields& fields) {
  char* id = cut_at_colon(line);
  if (id == nullptr) return false;
  char* home = cut_at_colon(id);
  fields.name = line;
  fields.home = home != nullptr ? home : root_dir;
  return parse_id(id, fields.id);
}

long read_passwd(char* data, size_t limit, bool read_once) {
  int fd = open("/etc/passwd", O_RDONLY);
  if (fd < 0) return -1;
  size_t length = 0;
  while (length < limit) {
    ssize_t n = read(fd, data + length, limit - length);
    if (n <= 0) break;
    length += static_cast<size_t>(n);
    if (read_once) break;
  }
  // A full buffer cuts the file only if there is more of it.
  char probe;
  bool cut = length == limit && read(fd, &probe, 1) > 0;
  close(fd);
  return static_cast<long>(complete_lines_length(data, length, cut));
}

}  // namespace libc::pwd
