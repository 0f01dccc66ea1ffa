/*
 * Reads /etc/passwd into memory and yields its entries one by one. Database::next loads the file
 * on the first call after a rewind; next_line then copies out one line at a time, and split_entry
 * cuts that copy in place until a line parses. The name therefore points into line_, and is
 * overwritten by the next call.
 */
#include "pwd/entry.hpp"

#include <fcntl.h>
#include <unistd.h>

#include "internal/text.hpp"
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
    // Checked after each digit, so value is below 2^32 before the next multiplication and cannot
    // wrap, however long the text is.
    if (value > 0xFFFFFFFFULL) return false;
  }
  id = static_cast<unsigned>(value);
  return true;
}

}  // namespace

bool split_entry(char* line, Fields& fields) {
  char* id = cut_at_colon(line);
  if (id == nullptr) return false;
  // "ann:7:/home/ann" is cut into "ann", "7" and "/home/ann"; any later colon stays part of the
  // home directory.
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

bool Database::next_line() {
  while (position_ < length_) {
    size_t start = position_;
    size_t end = start;
    while (end < length_ && data_[end] != '\n') ++end;
    // Steps over the newline. After a last line without one this is length_ + 1, which the loop
    // condition also takes as the end.
    position_ = end + 1;
    size_t length = end - start;
    // Empty lines and lines too long to be entries are passed over.
    if (length == 0 || length > kMaxLine) continue;
    copy_bytes(line_, data_ + start, length);
    line_[length] = '\0';
    return true;
  }
  position_ = length_;
  return false;
}

bool Database::next(Fields& fields) {
  if (!loaded_) {
    long n = read_passwd(data_, kDataLimit, false);
    if (n < 0) return false;
    length_ = static_cast<size_t>(n);
    position_ = 0;
    // Set only once the file was read, so a failed open is tried again on the next call.
    loaded_ = true;
  }
  while (next_line()) {
    if (split_entry(line_, fields)) return true;
  }
  return false;
}

}  // namespace libc::pwd
