// ioctl's terminal requests: the window size through the terminal service, and
// non-blocking mode through the status flags.
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "internal/text.hpp"
#include "termios/control.hpp"

namespace {

constexpr unsigned kMaxDimension = 0xFFFF;

// A dimension beyond what the structure holds would wrap into a different one.
unsigned short from_environment(const char* name, unsigned short fallback) {
  const char* text = getenv(name);
  // Unset, non-numeric, zero and negative values all end in the fallback; so does 70000, which
  // would wrap to 4464.
  int value = text != nullptr ? atoi(text) : 0;
  return value > 0 && static_cast<unsigned>(value) <= kMaxDimension
             ? static_cast<unsigned short>(value)
             : fallback;
}

// Asks the terminal service first and falls back to COLUMNS and LINES, then to 80 by 24, so once
// fd is known to be a terminal the call succeeds.
int get_window_size(int fd, struct winsize* size) {
  if (!isatty(fd)) {
    errno = ENOTTY;
    return -1;
  }
  libc::zero_bytes(size, sizeof *size);
  char text[libc::termios::kControlTextLimit + 1];
  if (libc::termios::read_ctl(text)) {
    const char* at = strstr(text, "size=");
    unsigned columns = 0;
    unsigned rows = 0;
    // Both numbers must parse and fit, or neither is used: "size=132x43" gives 132 columns and 43
    // rows, while "size=132" goes on to the environment.
    if (at != nullptr && sscanf(at, "size=%ux%u", &columns, &rows) == 2 &&
        columns <= kMaxDimension && rows <= kMaxDimension) {
      size->ws_col = static_cast<unsigned short>(columns);
      size->ws_row = static_cast<unsigned short>(rows);
      return 0;
    }
  }
  size->ws_col = from_environment("COLUMNS", 80);
  size->ws_row = from_environment("LINES", 24);
  return 0;
}

int set_window_size(const struct winsize* size) {
  // The longest line, "size=65535x65535", is 16 characters, so it cannot be cut short.
  char line[48];
  snprintf(line, sizeof line, "size=%ux%u", static_cast<unsigned>(size->ws_col),
           static_cast<unsigned>(size->ws_row));
  if (libc::termios::write_ctl(line) < 0) {
    errno = ENOTTY;
    return -1;
  }
  return 0;
}

// Reads the flags before writing them so that only O_NONBLOCK changes; writing it alone would
// clear others such as O_APPEND.
int set_non_blocking(int fd, const int* on) {
  int flags = fcntl(fd, F_GETFL);
  if (flags < 0) return -1;
  flags = *on != 0 ? flags | O_NONBLOCK : flags & ~O_NONBLOCK;
  return fcntl(fd, F_SETFL, flags);
}

}  // namespace

extern "C" int ioctl(int fd, unsigned long request, ...) {
  va_list args;
  va_start(args, request);
  // Taken before the switch because each supported request passes a pointer.
  void* arg = va_arg(args, void*);
  va_end(args);
  switch (request) {
    case TIOCGWINSZ:
      return get_window_size(fd, static_cast<struct winsize*>(arg));
    case TIOCSWINSZ:
      return set_window_size(static_cast<const struct winsize*>(arg));
    case FIONBIO:
      return set_non_blocking(fd, static_cast<const int*>(arg));
    default:
      errno = ENOTTY;
      return -1;
  }
}
