/*
 * Opens the control path afresh for each read or command, and searches control text for whole
 * words.
 */
#include "termios/control.hpp"

#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include "internal/text.hpp"

namespace libc::termios {

namespace {

constexpr const char* kControlPath = "pty:ctl";

}  // namespace

bool read_ctl(char (&text)[kControlTextLimit + 1]) {
  text[0] = '\0';
  int fd = open(kControlPath, O_RDWR);
  if (fd < 0) return false;
  // Reading one byte less than the array holds leaves room for the NUL.
  ssize_t n = read(fd, text, kControlTextLimit);
  close(fd);
  if (n < 0) return false;
  text[n] = '\0';
  return true;
}

int write_ctl(const char* command) {
  int fd = open(kControlPath, O_RDWR);
  if (fd < 0) return -1;
  size_t length = text_length(command);
  ssize_t n = write(fd, command, length);
  close(fd);
  // A partial write counts as failure.
  return n == static_cast<ssize_t>(length) ? 0 : -1;
}

bool has_word(const char* text, const char* word) {
  size_t length = text_length(word);
  // A hit inside a longer word does not end the search: in "rawer raw", "raw" matches at the
  // second try.
  for (const char* at = strstr(text, word); at != nullptr; at = strstr(at + 1, word)) {
    bool starts = at == text || at[-1] == ' ';
    char after = at[length];
    if (starts && (after == '\0' || after == '\n' || after == ' ')) return true;
  }
  return false;
}

}  // namespace libc::termios
