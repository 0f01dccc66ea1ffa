// Terminal control under the host kernel: on pipes (the check program), and on a
// pseudo-terminal this test makes, whose modes and size the guest reads and changes
// through the host kernel's terminal service.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "guest_expect.hpp"
#include "guest_run.hpp"

namespace {

using guest::Sandbox;

TEST(LibcTerm, OnPipes) {
  guest::expect_all_passed(Sandbox().run(PROGRAM_TERM_CHECKS));
}

// The host's /dev/null as standard input is a character device, but no terminal.
TEST(LibcTerm, HostNullDeviceIsNoTerminal) {
  Sandbox sandbox;
  std::string command;
  for (const std::string& arg : sandbox.command(PROGRAM_TERM_CHECKS, {}, {})) command += arg + " ";
  FILE* pipe = popen((command + "< /dev/null").c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string out;
  char buffer[4096];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  EXPECT_EQ(pclose(pipe), 0) << out;
  EXPECT_NE(out.find(" passed, 0 failed"), std::string::npos) << out;
}

constexpr auto kWaitLimit = std::chrono::seconds(10);

// The probe under the host kernel with descriptors 0 and 1 on the slave side of a
// pseudo-terminal of COLUMNS x ROWS and descriptor 2 on a pipe.
class TerminalRun {
 public:
  TerminalRun(const Sandbox& sandbox, const std::string& mode, unsigned short columns,
              unsigned short rows) {
    winsize size{rows, columns, 0, 0};
    if (openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) return;
    int err[2];
    if (pipe2(err, O_CLOEXEC) != 0) return;
    std::vector<std::string> argv = sandbox.command(PROGRAM_TERM_PROBE, {mode}, {});
    pid_ = fork();
    if (pid_ == 0) guest::exec_child(argv, slave_, slave_, err[1], true);
    close(err[1]);
    err_ = err[0];
  }

  ~TerminalRun() {
    if (pid_ > 0) {
      kill(-pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    for (int fd : {master_, slave_, err_}) {
      if (fd >= 0) close(fd);
    }
  }

  bool started() const { return pid_ > 0 && err_ >= 0; }

  // The next line on standard error, without its newline ("" after the time limit).
  std::string line() {
    auto deadline = std::chrono::steady_clock::now() + kWaitLimit;
    while (text_.find('\n') == std::string::npos) {
      if (std::chrono::steady_clock::now() > deadline) return "";
      pollfd p{err_, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      char buffer[256];
      ssize_t n = read(err_, buffer, sizeof buffer);
      if (n <= 0) return "";
      text_.append(buffer, static_cast<size_t>(n));
    }
    std::string line = text_.substr(0, text_.find('\n'));
    text_.erase(0, line.size() + 1);
    return line;
  }

  void type(char c) { ASSERT_EQ(write(master_, &c, 1), 1); }

  // The host terminal's modes and size as the slave side has them now.
  tcflag_t local_modes() const {
    termios mode{};
    tcgetattr(slave_, &mode);
    return mode.c_lflag;
  }
  winsize size() const {
    winsize ws{};
    ioctl(master_, TIOCGWINSZ, &ws);
    return ws;
  }

  int status() {
    int status = -1;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  int master_ = -1;
  int slave_ = -1;
  int err_ = -1;
  pid_t pid_ = -1;
  std::string text_;
};

// The defaults of every terminal: ICRNL|IUTF8, OPOST|ONLCR, CS8|CREAD|CLOCAL, then the
// local modes, and the control characters ^C ^\ DEL ^U ^D, VTIME 0, VMIN 1, ^Z, an
// unset VEOL, at 38400 baud.
std::string modes_line(const char* lflag) {
  return std::string("iflag=4100 oflag=5 cflag=8b0 lflag=") + lflag +
         " line=0 cc=3,1c,7f,15,4,0,1,1a,0 speeds=15,15";
}

TEST(LibcTerm, ModesAndSizeOnAPseudoTerminal) {
  Sandbox sandbox;
  TerminalRun run(sandbox, "modes", 100, 40);
  ASSERT_TRUE(run.started());
  // Canonical input with echo and signals: ICANON|ECHOE|ECHOK|IEXTEN, ECHO and ISIG.
  EXPECT_EQ(run.line(), modes_line("803b"));
  EXPECT_EQ(run.line(), "size 0 100x40 0,0");
  ASSERT_EQ(run.line(), "raw wait");
  // Raw mode reaches the host terminal: its signal characters are off.
  EXPECT_EQ(run.local_modes() & ISIG, 0u);
  run.type('k');
  EXPECT_EQ(run.line(), modes_line("0"));
  EXPECT_EQ(run.line(), modes_line("1"));
  ASSERT_EQ(run.line(), "cooked wait");
  EXPECT_NE(run.local_modes() & ISIG, 0u);
  run.type('k');
  EXPECT_EQ(run.line(), modes_line("803b"));
  ASSERT_EQ(run.line(), "resized wait");
  EXPECT_EQ(run.size().ws_col, 120);
  EXPECT_EQ(run.size().ws_row, 50);
  run.type('k');
  EXPECT_EQ(run.line(), "size 0 120x50 0,0");
  EXPECT_EQ(run.line(), "line control ok");
  EXPECT_EQ(run.line(), "done");
  EXPECT_EQ(run.status(), 0);
  // The host kernel gives the terminal back as it found it.
  EXPECT_NE(run.local_modes() & ICANON, 0u);
  EXPECT_NE(run.local_modes() & ISIG, 0u);
}

TEST(LibcTerm, RestoredAfterAGuestLeavesItRaw) {
  Sandbox sandbox;
  TerminalRun run(sandbox, "leave-raw", 80, 24);
  ASSERT_TRUE(run.started());
  ASSERT_EQ(run.line(), "raw wait");
  EXPECT_EQ(run.local_modes() & ISIG, 0u);
  run.type('k');
  EXPECT_EQ(run.line(), "done");
  EXPECT_EQ(run.status(), 0);
  EXPECT_NE(run.local_modes() & ISIG, 0u);
  EXPECT_NE(run.local_modes() & ICANON, 0u);
}

// A terminal that does not know its size leaves it to COLUMNS and LINES, 80 x 24 where
// they are unset, not positive or too large for the structure.
TEST(LibcTerm, SizeFromTheEnvironment) {
  Sandbox sandbox;
  TerminalRun run(sandbox, "fallback", 0, 0);
  ASSERT_TRUE(run.started());
  EXPECT_EQ(run.line(), "size 0 132x24 0,0");
  EXPECT_EQ(run.line(), "size 0 80x30 0,0");
  EXPECT_EQ(run.line(), "size 0 80x24 0,0");
  EXPECT_EQ(run.line(), "size 0 80x65535 0,0");
  EXPECT_EQ(run.line(), "done");
  EXPECT_EQ(run.status(), 0);
}

}  // namespace
