#include "terminal.hpp"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <initializer_list>

namespace host {

namespace {

termios saved_mode;
volatile sig_atomic_t raw_active = 0;

void restore_on_fatal_signal(int sig) {
  restore_terminal();
  signal(sig, SIG_DFL);
  raise(sig);
}

}  // namespace

void restore_terminal() {
  if (!raw_active) return;
  tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_mode);
  raw_active = 0;
}

void enter_raw_terminal() {
  if (raw_active || !isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &saved_mode) != 0) return;
  termios raw = saved_mode;
  // Bytes as typed; output processing and the terminal's own signal keys
  // stay, so newlines still return the carriage and Ctrl-C still stops us.
  raw.c_lflag &= ~(ICANON | ECHO | IEXTEN);
  raw.c_iflag &= ~(ICRNL | INLCR | IGNCR | IXON);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (tcsetattr(STDIN_FILENO, TCSAFLUSH, &raw) != 0) return;
  raw_active = 1;
  std::atexit(restore_terminal);
  for (int sig : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGQUIT})
    signal(sig, restore_on_fatal_signal);
}

}  // namespace host
