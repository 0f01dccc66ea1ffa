// The standard I/O streams under the host kernel: the check programs on files, pipes and
// memory, the probe's output across processes, and the terminal line editor with the host
// kernel on a pseudo-terminal that the test holds.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "guest_expect.hpp"
#include "guest_run.hpp"

namespace {

using guest::Options;
using guest::Outcome;
using guest::Sandbox;

using guest::install_program;
using guest::read_file;

// The shell for popen, and the probe as a command it can run.
void install_commands(const Sandbox& sandbox) {
  install_program(sandbox.initfs(), "bin/sh", PROGRAM_TEST_SH);
  install_program(sandbox.initfs(), "bin/stdio_probe", PROGRAM_STDIO_PROBE);
}

TEST(Stdio, Checks) {
  Sandbox sandbox;
  install_commands(sandbox);
  guest::expect_all_passed(sandbox.run(PROGRAM_STDIO_CHECKS));
}

TEST(Stdio, ClosedStdoutKeepsItsObjectAndFails) {
  Sandbox sandbox;
  guest::expect_all_passed(sandbox.run(PROGRAM_STDIO_CHECKS, {"closed-stdout"}));
}

// 200000 bytes of break: the heap's first 128 KiB, and no more.
TEST(Stdio, StreamsWithoutMemoryForABuffer) {
  Sandbox sandbox;
  Options options;
  options.brk_limit = 200000;
  guest::expect_all_passed(sandbox.run(PROGRAM_STDIO_CHECKS, {"no-memory"}, options));
}

TEST(Stdio, ExitAndAbortFlushPendingOutput) {
  Sandbox sandbox;
  Outcome exited = sandbox.run(PROGRAM_STDIO_PROBE, {"exit-flush"});
  EXPECT_EQ(exited.status, 7);
  EXPECT_EQ(exited.out, "on stdout");
  EXPECT_EQ(read_file(sandbox.root() / "pending"), "in the file");
  Outcome aborted = sandbox.run(PROGRAM_STDIO_PROBE, {"abort"});
  EXPECT_EQ(aborted.status, 128 + 6);
  EXPECT_EQ(aborted.out, "before abort");
}

TEST(Stdio, StdinFromAPipeIsNotEchoed) {
  Sandbox sandbox;
  Options options;
  options.stdin_data = "one\ntwo";
  Outcome outcome = sandbox.run(PROGRAM_STDIO_PROBE, {"lines"}, options);
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(outcome.out, "[one\n][two]");
}

TEST(Stdio, PerrorPrintsTheMessageOfErrno) {
  Sandbox sandbox;
  Outcome outcome = sandbox.run(PROGRAM_STDIO_PROBE, {"perror"});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.err, "probe: no such file or directory\nbad file descriptor\nfile exists\n");
  EXPECT_EQ(outcome.out, "");
}

// stderr is unbuffered, yet each message leaves in one write, so another writer on the
// same descriptor cannot land between its pieces. The kernel's trace counts the writes.
TEST(Stdio, EachMessageToStderrIsOneWrite) {
  Sandbox sandbox;
  Options traced;
  traced.verbose = true;
  Outcome outcome = sandbox.run(PROGRAM_STDIO_PROBE, {"perror"}, traced);
  EXPECT_EQ(outcome.status, 0);
  std::regex stderr_write(R"(\] write\(2, )");
  auto writes =
      std::distance(std::sregex_iterator(outcome.err.begin(), outcome.err.end(), stderr_write),
                    std::sregex_iterator());
  EXPECT_EQ(writes, 3) << outcome.err;
  EXPECT_NE(outcome.err.find("probe: no such file or directory\n"), std::string::npos);
}

// ---- the probe on a pseudo-terminal ----

constexpr auto kWaitLimit = std::chrono::seconds(10);
// How long a terminal must stay quiet to count as showing nothing.
constexpr int kQuietMs = 300;

// Appends what fd offers within timeout_ms; false when it ended or failed.
bool read_into(int fd, std::string& text, int timeout_ms) {
  pollfd p{fd, POLLIN, 0};
  if (poll(&p, 1, timeout_ms) <= 0) return true;
  char buffer[256];
  ssize_t n = read(fd, buffer, sizeof buffer);
  if (n <= 0) return false;
  text.append(buffer, static_cast<size_t>(n));
  return true;
}

// The probe's run under the host kernel with descriptors 0 and 1 on the slave side of a
// pseudo-terminal and descriptor 2 on a pipe.
class TerminalRun {
 public:
  TerminalRun(const Sandbox& sandbox, const std::vector<std::string>& args) {
    int slave = -1;
    if (openpty(&master_, &slave, nullptr, nullptr, nullptr) != 0) return;
    // Output exactly as the guest writes it: no newline translation on the way out. The
    // host kernel keeps this when it makes the terminal raw.
    termios mode{};
    tcgetattr(slave, &mode);
    mode.c_oflag &= ~OPOST;
    tcsetattr(slave, TCSANOW, &mode);
    int err[2];
    if (pipe2(err, O_CLOEXEC) != 0) return;
    std::vector<std::string> argv = sandbox.command(PROGRAM_STDIO_PROBE, args, {});
    pid_ = fork();
    if (pid_ == 0) guest::exec_child(argv, slave, slave, err[1], true);
    close(slave);
    close(err[1]);
    err_ = err[0];
  }

  ~TerminalRun() {
    if (pid_ > 0) {
      kill(-pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
    if (err_ >= 0) close(err_);
  }

  bool started() const { return pid_ > 0 && err_ >= 0; }

  void type(const std::string& keys) {
    ASSERT_EQ(write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }

  // Reads standard error until it holds `marker` after what was taken before; returns
  // the new text up to and including it ("" after the time limit).
  std::string err_until(const std::string& marker) {
    auto deadline = std::chrono::steady_clock::now() + kWaitLimit;
    while (err_text_.find(marker, err_taken_) == std::string::npos) {
      if (std::chrono::steady_clock::now() > deadline || !read_into(err_, err_text_, 100)) {
        return "";
      }
    }
    size_t end = err_text_.find(marker, err_taken_) + marker.size();
    std::string piece = err_text_.substr(err_taken_, end - err_taken_);
    err_taken_ = end;
    return piece;
  }

  // What the terminal showed since the last call, once it has been quiet for quiet_ms.
  std::string screen(int quiet_ms = 50) {
    std::string text;
    for (;;) {
      size_t before = text.size();
      if (!read_into(master_, text, quiet_ms) || text.size() == before) return text;
    }
  }

  // Waits for the terminal to show `want`; returns what it showed by then.
  std::string screen_until(const std::string& want) {
    std::string text;
    auto deadline = std::chrono::steady_clock::now() + kWaitLimit;
    while (text.find(want) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      if (!read_into(master_, text, 100)) break;
    }
    return text;
  }

  int wait_status() {
    auto deadline = std::chrono::steady_clock::now() + kWaitLimit;
    int status = 0;
    while (waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) return -1;
      usleep(10000);
    }
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

 private:
  int master_ = -1;
  int err_ = -1;
  pid_t pid_ = -1;
  std::string err_text_;
  size_t err_taken_ = 0;
};

TEST(StdioTerminal, LineEditor) {
  Sandbox sandbox;
  TerminalRun run(sandbox, {"tty-read"});
  ASSERT_TRUE(run.started());
  // The probe sees a terminal, and the host kernel has made it raw by now.
  ASSERT_EQ(run.err_until("\n"), "ready tty=1\n");
  // Ctrl-C, Ctrl-Z and Ctrl-\ stay the host terminal's signal keys, so no step types them.
  struct Typing {
    const char* what;
    std::string keys;
    std::string echo;
    std::string delivered;  // the probe's report: one byte per line, or EOF
  } steps[] = {
      {"backspace",
       "ab\x7f"
       "c\r",
       "ab\b \bc\n", "61\n63\n0a\n"},
      {"control-H and a newline", "xy\bz\n", "xy\b \bz\n", "78\n7a\n0a\n"},
      {"two-byte character", "\xc3\xa9\x7fq\r", "\xc3\xa9\b \bq\n", "71\n0a\n"},
      {"after a character", "k\xc3\xa9\x7f\r", "k\xc3\xa9\b \b\n", "6b\n0a\n"},
      {"nothing to erase", "\x7fw\r", "w\n", "77\n0a\n"},
      {"arrow key", "\x1b[Ay\r", "y\n", "79\n0a\n"},
      {"escape and a letter", "\x1bqv\r", "v\n", "76\n0a\n"},
      {"ignored controls, a tab", "\x01s\x0e\t\x1f\r", "s\t\n", "73\n09\n0a\n"},
      {"end of text after letters", "ab\x04", "ab", "61\n62\n"},
      {"end of text on an empty line", "\x04", "", "EOF\n"},
  };
  for (const Typing& step : steps) {
    SCOPED_TRACE(step.what);
    run.type(step.keys);
    EXPECT_EQ(run.err_until(step.delivered), step.delivered);
    EXPECT_EQ(run.screen(), step.echo);
  }
  EXPECT_EQ(run.wait_status(), 0);
}

// A prompt that stdout holds back (a terminal is line buffered) shows before the read.
TEST(StdioTerminal, PromptIsVisibleBeforeTheRead) {
  Sandbox sandbox;
  TerminalRun run(sandbox, {"prompt"});
  ASSERT_TRUE(run.started());
  ASSERT_EQ(run.screen_until("name? "), "name? ");
  run.type("zed\r");
  EXPECT_EQ(run.err_until("]\n"), "got [zed\n]\n");
  EXPECT_EQ(run.screen(), "zed\n");
  EXPECT_EQ(run.wait_status(), 0);
}

TEST(StdioTerminal, StdoutIsLineBuffered) {
  Sandbox sandbox;
  TerminalRun run(sandbox, {"tty-buffer"});
  ASSERT_TRUE(run.started());
  ASSERT_EQ(run.err_until("ready\n"), "ready\n");
  EXPECT_EQ(run.screen(kQuietMs), "");  // "xyz" waits for a newline
  run.type("1");
  ASSERT_EQ(run.err_until("ready\n"), "ready\n");
  EXPECT_EQ(run.screen(kQuietMs), "xyz\n");  // "uvw" waits again
  run.type("2");
  ASSERT_EQ(run.err_until("ready\n"), "ready\n");
  EXPECT_EQ(run.screen(), "uvw");
  run.type("3");
  EXPECT_EQ(run.wait_status(), 0);
  EXPECT_EQ(run.screen(), "");
}

}  // namespace
