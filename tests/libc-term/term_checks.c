/* Terminal control where the standard streams are pipes: every call on them reports
 * "not a terminal", the structure-only calls work, and the terminal service itself keeps
 * what it is told (without a host terminal behind it). */
#include <errno.h>
#include <fcntl.h>
#include <stddef.h>
#include <string.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "ctest.h"

/* Four independent groups of checks run in a fixed order, and main returns what ctest_finish
   reports. The last group talks to the service by two routes, as text through "pty:ctl" and by
   ioctl on descriptor 1, and reads the combined state back as one line. That group is a single
   sequence: each expected line holds the modes and size that earlier commands left, so it must
   start with no size set. */
static int control_text(char* text, size_t size) {
  int fd = open("pty:ctl", O_RDWR);
  if (fd < 0) return -1;
  ssize_t n = read(fd, text, size - 1);
  close(fd);
  if (n < 0) return -1;
  text[n] = '\0';
  return 0;
}

/* A failed write's errno must outlive the close, because the EINVAL checks in service() look at it
   after the return. */
static ssize_t send(const char* command) {
  int fd = open("pty:ctl", O_RDWR);
  if (fd < 0) return -1;
  ssize_t n = write(fd, command, strlen(command));
  close(fd);
  return n;
}

static void layouts(void) {
  /* Four 4-byte mode words fill bytes 0 to 15; the two 4-byte speeds at 52 and 56 end the
     structure at 60. */
  CHECK_INT(sizeof(struct termios), 60);
  CHECK_INT(offsetof(struct termios, c_line), 16);
  CHECK_INT(offsetof(struct termios, c_cc), 17);
  CHECK_INT(offsetof(struct termios, c_ispeed), 52);
  CHECK_INT(sizeof(struct winsize), 8);
  CHECK_INT(offsetof(struct winsize, ws_col), 2);
}

static void not_terminals(void) {
  int p[2];
  CHECK_INT(pipe(p), 0);
  struct termios t;
  struct winsize ws;
  int fds[] = {0, p[0], p[1]};
  for (size_t i = 0; i < sizeof fds / sizeof fds[0]; ++i) {
    int fd = fds[i];
    CHECK_FAIL(tcgetattr(fd, &t), -1, ENOTTY);
    memset(&t, 0, sizeof t);
    CHECK_FAIL(tcsetattr(fd, TCSANOW, &t), -1, ENOTTY);
    CHECK_FAIL(tcflush(fd, TCIOFLUSH), -1, ENOTTY);
    CHECK_FAIL(tcdrain(fd), -1, ENOTTY);
    CHECK_FAIL(tcflow(fd, TCOON), -1, ENOTTY);
    CHECK_FAIL(tcsendbreak(fd, 0), -1, ENOTTY);
    CHECK_FAIL(tcsetpgrp(fd, getpid()), -1, ENOTTY);
    CHECK_FAIL(tcgetpgrp(fd), -1, ENOTTY);
    CHECK_FAIL(ioctl(fd, TIOCGWINSZ, &ws), -1, ENOTTY);
    CHECK_FAIL(ioctl(fd, 0x5401, &t), -1, ENOTTY);
  }
  int on = 1;
  /* FIONBIO is no terminal request, so the same pipe that refused the others accepts it. */
  CHECK_INT(ioctl(p[0], FIONBIO, &on), 0);
  close(p[0]);
  close(p[1]);
}

static void structure_only(void) {
  struct termios t;
  /* With every bit set beforehand, the bits cfmakeraw clears are exactly the complemented masks
     below. */
  memset(&t, 0xFF, sizeof t);
  cfmakeraw(&t);
  CHECK_HEX(t.c_iflag, ~0x5EBu);
  CHECK_HEX(t.c_oflag, ~1u);
  /* CS8 consists of both size bits, so they stay set and only PARENB, 0x100, goes. */
  CHECK_HEX(t.c_cflag, ~0x100u);
  CHECK_HEX(t.c_lflag, ~0x804Bu);
  CHECK_INT(t.c_cc[VMIN], 1);
  CHECK_INT(t.c_cc[VTIME], 0);
  CHECK_INT(t.c_cc[VINTR], 0xFF);
  CHECK_INT(cfsetispeed(&t, B9600), 0);
  CHECK_INT(cfsetospeed(&t, B115200), 0);
  CHECK_INT(cfgetispeed(&t), 13);
  CHECK_INT(cfgetospeed(&t), 010002);
  CHECK_INT(cfsetspeed(&t, B38400), 0);
  CHECK_INT(t.c_ispeed, 15);
  CHECK_INT(t.c_ospeed, 15);
}

/* The service: modes as words, a size only once one is set, every word checked before
 * anything changes. */
static void service(void) {
  char text[160];
  CHECK_INT(control_text(text, sizeof text), 0);
  CHECK_STR(text, "icanon echo isig\n");
  /* The structure puts rows first, the text columns first: {50, 120} reads back as 120x50. */
  struct winsize ws = {50, 120, 0, 0};
  CHECK_INT(ioctl(1, TIOCSWINSZ, &ws), 0);
  CHECK_INT(control_text(text, sizeof text), 0);
  CHECK_STR(text, "icanon echo isig size=120x50\n");
  CHECK_INT(send("-icanon -echo isig"), 18);
  CHECK_INT(control_text(text, sizeof text), 0);
  CHECK_STR(text, "-icanon -echo isig size=120x50\n");
  /* The modes are off here, so applying the valid "icanon" before rejecting "noecho" would show in
     the next text. */
  CHECK_FAIL(send("icanon noecho"), -1, EINVAL);
  CHECK_FAIL(send("size=12x"), -1, EINVAL);
  CHECK_FAIL(send("size=70000x10"), -1, EINVAL);
  CHECK_FAIL(send("-size=1x1"), -1, EINVAL);
  CHECK_INT(control_text(text, sizeof text), 0);
  CHECK_STR(text, "-icanon -echo isig size=120x50\n");
  CHECK_INT(send("icanon echo isig size=80x25\n"), 28);
  CHECK_INT(control_text(text, sizeof text), 0);
  CHECK_STR(text, "icanon echo isig size=80x25\n");
}

int main(void) {
  layouts();
  not_terminals();
  structure_only();
  service();
  return ctest_finish();
}
