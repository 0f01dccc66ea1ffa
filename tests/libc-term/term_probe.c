/* Terminal control on the terminal that descriptors 0 and 1 are. Each step prints a line
 * on descriptor 2; a line ending in " wait" is followed by a read of one byte from the
 * terminal, so the driver can look at the terminal before the next step.
 *
 *   term_probe modes      the modes and size, raw mode and back, setting the size
 *   term_probe fallback   the size from COLUMNS and LINES
 *   term_probe leave-raw  raw mode, and an exit without switching back */
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

static void say(const char* text) {
  (void)!write(2, text, strlen(text));
}

static void wait_for_driver(void) {
  char c;
  (void)!read(0, &c, 1);
}

static void show_modes(void) {
  struct termios t;
  memset(&t, 0x55, sizeof t);
  char line[200];
  if (tcgetattr(0, &t) != 0) {
    snprintf(line, sizeof line, "tcgetattr failed %d\n", errno);
  } else {
    snprintf(line, sizeof line,
             "iflag=%x oflag=%x cflag=%x lflag=%x line=%d cc=%x,%x,%x,%x,%x,%x,%x,%x,%x "
             "speeds=%u,%u\n",
             t.c_iflag, t.c_oflag, t.c_cflag, t.c_lflag, t.c_line, t.c_cc[VINTR], t.c_cc[VQUIT],
             t.c_cc[VERASE], t.c_cc[VKILL], t.c_cc[VEOF], t.c_cc[VTIME], t.c_cc[VMIN],
             t.c_cc[VSUSP], t.c_cc[VEOL], t.c_ispeed, t.c_ospeed);
  }
  say(line);
}

static void show_size(void) {
  struct winsize ws;
  memset(&ws, 0x55, sizeof ws);
  char line[100];
  int r = ioctl(0, TIOCGWINSZ, &ws);
  snprintf(line, sizeof line, "size %d %ux%u %u,%u\n", r, ws.ws_col, ws.ws_row, ws.ws_xpixel,
           ws.ws_ypixel);
  say(line);
}

static void set_local_modes(tcflag_t lflag) {
  struct termios t;
  tcgetattr(0, &t);
  t.c_lflag = lflag;
  tcsetattr(0, TCSANOW, &t);
}

static void modes(void) {
  show_modes();
  show_size();
  struct termios t;
  tcgetattr(0, &t);
  cfmakeraw(&t);
  say(tcsetattr(0, TCSAFLUSH, &t) == 0 ? "raw wait\n" : "raw failed\n");
  wait_for_driver();
  show_modes();
  set_local_modes(ISIG);
  show_modes();
  set_local_modes(ICANON | ECHO | ISIG);
  say("cooked wait\n");
  wait_for_driver();
  show_modes();
  struct winsize ws = {50, 120, 0, 0};
  say(ioctl(1, TIOCSWINSZ, &ws) == 0 ? "resized wait\n" : "resize failed\n");
  wait_for_driver();
  show_size();
  int ok = tcgetpgrp(0) == getpid() && tcsetpgrp(0, 1) == 0 && tcflush(0, TCIFLUSH) == 0 &&
           tcdrain(1) == 0 && tcflow(1, TCOON) == 0 && tcsendbreak(1, 0) == 0;
  say(ok ? "line control ok\n" : "line control failed\n");
}

static void fallback(void) {
  setenv("COLUMNS", "132", 1);
  unsetenv("LINES");
  show_size();
  setenv("COLUMNS", "0", 1);
  setenv("LINES", "30", 1);
  show_size();
  setenv("COLUMNS", "-5", 1);
  setenv("LINES", "abc", 1);
  show_size();
  setenv("COLUMNS", "65536", 1);
  setenv("LINES", "65535", 1);
  show_size();
}

int main(int argc, char** argv) {
  if (argc == 2 && strcmp(argv[1], "modes") == 0) {
    modes();
  } else if (argc == 2 && strcmp(argv[1], "fallback") == 0) {
    fallback();
  } else if (argc == 2 && strcmp(argv[1], "leave-raw") == 0) {
    struct termios t;
    tcgetattr(0, &t);
    cfmakeraw(&t);
    say(tcsetattr(0, TCSANOW, &t) == 0 ? "raw wait\n" : "raw failed\n");
    wait_for_driver();
  } else {
    say("usage: term_probe modes|fallback|leave-raw\n");
    return 2;
  }
  say("done\n");
  return 0;
}
