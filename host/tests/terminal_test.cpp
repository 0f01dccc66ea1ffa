// Standard input on a real pseudo-terminal: raw while guests run, restored
// when the host kernel ends, whichever way it ends.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <string>

namespace {

struct Session {
  int master = -1;
  int slave = -1;
  pid_t pid = -1;
};

Session start_on_pty(const char* program) {
  Session s;
  EXPECT_EQ(openpty(&s.master, &s.slave, nullptr, nullptr, nullptr), 0);
  s.pid = fork();
  if (s.pid == 0) {
    dup2(s.slave, 0);
    dup2(s.slave, 1);
    close(s.master);
    execl(VELMORA_HOST_KERNEL, VELMORA_HOST_KERNEL, "run", program, nullptr);
    _exit(127);
  }
  return s;
}

bool canonical(int fd) {
  termios mode{};
  tcgetattr(fd, &mode);
  return (mode.c_lflag & ICANON) != 0;
}

// Waits until the guest has switched the terminal, or gives up.
bool wait_for_raw(int fd) {
  for (int i = 0; i < 500 && canonical(fd); ++i) usleep(10000);
  return !canonical(fd);
}

std::string read_some(int fd) {
  pollfd p{fd, POLLIN, 0};
  if (poll(&p, 1, 5000) <= 0) return "";
  char buf[64];
  ssize_t n = read(fd, buf, sizeof buf);
  return n > 0 ? std::string(buf, n) : "";
}

int wait_status(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

TEST(TerminalTest, ByteArrivesWithoutNewlineAndModeIsRestored) {
  Session s = start_on_pty(VELMORA_ECHO_BYTE);
  ASSERT_TRUE(wait_for_raw(s.slave));
  ASSERT_EQ(write(s.master, "a", 1), 1);
  // No echo by the terminal in raw mode: the one "a" is the guest's.
  EXPECT_EQ(read_some(s.master), "a");
  int status = wait_status(s.pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_TRUE(canonical(s.slave));
  close(s.master);
  close(s.slave);
}

TEST(TerminalTest, RestoredWhenStoppedBySignal) {
  Session s = start_on_pty(VELMORA_ECHO_BYTE);
  ASSERT_TRUE(wait_for_raw(s.slave));
  kill(s.pid, SIGTERM);
  wait_status(s.pid);
  EXPECT_TRUE(canonical(s.slave));
  close(s.master);
  close(s.slave);
}

}  // namespace
