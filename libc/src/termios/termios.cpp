// The POSIX terminal interface over the terminal service's control text.
#include <errno.h>
#include <termios.h>
#include <unistd.h>

#include "internal/text.hpp"
#include "termios/control.hpp"

namespace libc::termios {

namespace {

// Three local modes travel as words: canonical input, echo and signal keys. tcgetattr turns the
// service's text into flags and tcsetattr turns the flags back into a line. The rest of the record
// is filled from fixed values at each read, so a change made there does not come back. Functions
// that take a descriptor check it with is_terminal first; the cf functions only edit or read the
// caller's record.
constexpr tcflag_t kCanonicalModes = ICANON | ECHOE | ECHOK | IEXTEN;

bool is_terminal(int fd) {
  if (isatty(fd)) return true;
  errno = ENOTTY;
  return false;
}

// What every terminal reports besides the modes that travel.
void set_defaults(struct ::termios* t) {
  // Clearing comes first: tcgetattr only ORs bits into c_lflag, so leftovers from the caller would
  // show up as modes.
  zero_bytes(t, sizeof *t);
  t->c_cflag = CS8 | CREAD | CLOCAL;
  t->c_cc[VINTR] = 0x03;
  t->c_cc[VQUIT] = 0x1C;
  t->c_cc[VERASE] = 0x7F;
  t->c_cc[VKILL] = 0x15;
  t->c_cc[VEOF] = 0x04;
  t->c_cc[VTIME] = 0;
  t->c_cc[VMIN] = 1;
  t->c_cc[VSUSP] = 0x1A;
  t->c_ispeed = B38400;
  t->c_ospeed = B38400;
}

// No bounds check: the caller's buffer must hold the whole line and its terminator. The longest,
// "-icanon -echo -isig", takes 19 characters plus the null, within the 32 of tcsetattr.
void append(char* line, size_t& length, const char* word) {
  for (; *word != '\0'; ++word) line[length++] = *word;
  line[length] = '\0';
}

}  // namespace

}  // namespace libc::termios

namespace ttys = libc::termios;

extern "C" {

int tcgetattr(int fd, struct termios* t) {
  if (!ttys::is_terminal(fd)) return -1;
  ttys::set_defaults(t);
  char text[ttys::kControlTextLimit + 1];
  // Without the service the modes stay off.
  if (!ttys::read_ctl(text)) return 0;
  t->c_iflag = ICRNL | IUTF8;
  t->c_oflag = OPOST | ONLCR;
  // One word stands for four flags. tcsetattr looks at ICANON alone, so the other three follow it
  // on the next read.
  if (ttys::has_word(text, "icanon")) t->c_lflag |= ttys::kCanonicalModes;
  if (ttys::has_word(text, "echo")) t->c_lflag |= ECHO;
  if (ttys::has_word(text, "isig")) t->c_lflag |= ISIG;
  return 0;
}

int tcsetattr(int fd, int, const struct termios* t) {
  if (!ttys::is_terminal(fd)) return -1;
  char line[32];
  size_t length = 0;
  // Each mode is named whether on or off. After cfmakeraw the line is "-icanon -echo -isig".
  ttys::append(line, length, (t->c_lflag & ICANON) != 0 ? "icanon" : "-icanon");
  ttys::append(line, length, (t->c_lflag & ECHO) != 0 ? " echo" : " -echo");
  ttys::append(line, length, (t->c_lflag & ISIG) != 0 ? " isig" : " -isig");
  (void)ttys::write_ctl(line);
  return 0;
}

void cfmakeraw(struct termios* t) {
  t->c_iflag &=
      ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  t->c_oflag &= ~static_cast<tcflag_t>(OPOST);
  // The character size is a field of several bits, so it is cleared as a whole before CS8 goes in.
  t->c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  t->c_cflag |= CS8;
  t->c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  t->c_cc[VMIN] = 1;
  t->c_cc[VTIME] = 0;
}

speed_t cfgetispeed(const struct termios* t) {
  return t->c_ispeed;
}

speed_t cfgetospeed(const struct termios* t) {
  return t->c_ospeed;
}

int cfsetispeed(struct termios* t, speed_t speed) {
  t->c_ispeed = speed;
  return 0;
}

int cfsetospeed(struct termios* t, speed_t speed) {
  t->c_ospeed = speed;
  return 0;
}

int cfsetspeed(struct termios* t, speed_t speed) {
  t->c_ispeed = speed;
  t->c_ospeed = speed;
  return 0;
}

// Line control has nothing to do on this terminal beyond telling a terminal apart.
int tcflush(int fd, int) {
  return ttys::is_terminal(fd) ? 0 : -1;
}

int tcdrain(int fd) {
  return ttys::is_terminal(fd) ? 0 : -1;
}

int tcflow(int fd, int) {
  return ttys::is_terminal(fd) ? 0 : -1;
}

int tcsendbreak(int fd, int) {
  return ttys::is_terminal(fd) ? 0 : -1;
}

int tcsetpgrp(int fd, pid_t) {
  return ttys::is_terminal(fd) ? 0 : -1;
}

pid_t tcgetpgrp(int fd) {
  // Answers with the caller's own process id; tcsetpgrp stores nothing that could change it.
  return ttys::is_terminal(fd) ? getpid() : -1;
}

}  // extern "C"
