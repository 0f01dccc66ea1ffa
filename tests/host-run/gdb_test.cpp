// Stock gdb on a guest: the host kernel serves the debugger on the loopback for the
// program (or a daemon) it holds before its first instruction, and gdb, in batch mode,
// breaks, reads, steps, interrupts and sees the end as it does on any remote target.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "guest_run.hpp"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A loopback port nobody listens on just now.
std::uint16_t free_port() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    close(fd);
    return 0;
  }
  close(fd);
  return ntohs(address.sin_port);
}

// ARGV started in its own process group with standard output and error into files.
pid_t start_process(const std::vector<std::string>& argv, const std::filesystem::path& out,
                    const std::filesystem::path& err) {
  pid_t pid = fork();
  if (pid != 0) return pid;
  int null_fd = open("/dev/null", O_RDONLY);
  int out_fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  int err_fd = out == err ? out_fd : open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  guest::exec_child(argv, null_fd, out_fd, err_fd);
}

// The exit status of PID (128 + signal), or -1 when it is still running at the limit,
// and then it is ended.
int wait_process(pid_t pid, std::chrono::seconds limit) {
  auto deadline = Clock::now() + limit;
  for (;;) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid)
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (Clock::now() > deadline) {
      kill(-pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(20ms);
  }
}

// Until FILE holds TEXT, PID ends or the limit passes; true in the first case.
bool wait_for_text(const std::filesystem::path& file, const std::string& text, pid_t pid,
                   std::chrono::seconds limit) {
  auto deadline = Clock::now() + limit;
  while (Clock::now() < deadline) {
    if (guest::read_file(file).find(text) != std::string::npos) return true;
    if (waitpid(pid, nullptr, WNOHANG | WNOWAIT | __WALL) == pid) return false;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

// One `velmora run --gdb PORT ...` in the background, with gdb driven against it.
class DebuggedRun {
 public:
  DebuggedRun(const guest::Sandbox& sandbox, const std::vector<std::string>& args,
              guest::Options options = {})
      : dir_(sandbox.initfs().parent_path()) {
    // The port may be taken between the look and the bind: then another one.
    for (int attempt = 0; attempt < 5 && !pid_; ++attempt) {
      port_ = free_port();
      guest::Options run = options;
      run.kernel_args.insert(run.kernel_args.end(), {"--gdb", std::to_string(port_)});
      pid_t pid =
          start_process(sandbox.command(PROGRAM_GDB_TARGET, args, run), dir_ / "out", dir_ / "err");
      if (wait_for_text(dir_ / "err", waiting_line(), pid, 30s)) {
        pid_ = pid;
      } else {
        status_ = wait_process(pid, 5s);
        if (err().find("cannot listen") == std::string::npos) break;
      }
    }
  }
  ~DebuggedRun() {
    if (pid_ && status_ < 0) wait_process(pid_, 0s);
  }

  bool started() const { return pid_ != 0; }
  std::uint16_t port() const { return port_; }
  std::string waiting_line() const {
    return "velmora: waiting for gdb on 127.0.0.1:" + std::to_string(port_) + "\n";
  }
  std::string out() const { return guest::read_file(dir_ / "out"); }
  std::string err() const { return guest::read_file(dir_ / "err"); }

  // Starts gdb on the program with the commands after its connection; its pid.
  pid_t start_gdb(const std::vector<std::string>& commands) const {
    std::vector<std::string> argv = {GDB,
                                     "-batch",
                                     "-nx",
                                     "-ex",
                                     "directory " SOURCE_DIR,
                                     "-ex",
                                     "target remote :" + std::to_string(port_)};
    for (const std::string& c : commands) argv.insert(argv.end(), {"-ex", c});
    argv.push_back(PROGRAM_GDB_TARGET);
    return start_process(argv, dir_ / "gdb", dir_ / "gdb");
  }
  // What gdb said, once it has ended.
  std::string finish_gdb(pid_t gdb) const {
    if (wait_process(gdb, 120s) < 0) return guest::read_file(dir_ / "gdb") + "\n[gdb timed out]";
    return guest::read_file(dir_ / "gdb");
  }
  std::string gdb(const std::vector<std::string>& commands) const {
    return finish_gdb(start_gdb(commands));
  }

  // The host kernel's exit status.
  int status() {
    if (status_ < 0 && pid_) status_ = wait_process(pid_, 60s);
    return status_;
  }

 private:
  std::filesystem::path dir_;
  std::uint16_t port_ = 0;
  pid_t pid_ = 0;
  int status_ = -1;
};

// TEXT contains each of PARTS, in this order.
::testing::AssertionResult in_order(const std::string& text,
                                    const std::vector<std::string>& parts) {
  std::size_t at = 0;
  for (const std::string& part : parts) {
    std::size_t found = text.find(part, at);
    if (found == std::string::npos)
      return ::testing::AssertionFailure() << "no \"" << part << "\" (in order) in:\n" << text;
    at = found + part.size();
  }
  return ::testing::AssertionSuccess();
}

// What the program computes: accumulate(4) sums the squares of 1 to 4.
int sum_of_squares(int count) {
  int sum = 0;
  for (int i = 1; i <= count; ++i) sum += i * i;
  return sum;
}

TEST(Gdb, BreakReadStepNextFinishAndExit) {
  guest::Sandbox sandbox;
  DebuggedRun run(sandbox, {});
  ASSERT_TRUE(run.started()) << run.err();
  std::string sum = std::to_string(sum_of_squares(4));
  std::string said = run.gdb({"break accumulate", "continue", "print count", "break square",
                              "continue", "step", "print sq", "delete", "finish", "finish",
                              "print total", "next", "next", "print result", "continue"});
  EXPECT_TRUE(in_order(
      said,
      {"Breakpoint 1, accumulate (count=4)", "$1 = 4", "Breakpoint 2, square (n=1)", "return sq;",
       "$2 = 1", "Value returned is $3 = 1", "in main (", "Value returned is $4 = " + sum,
       "$5 = " + sum, "say(\"done\\n\");", "if (result != 30)", "$6 = " + sum,
       "[Inferior 1 (Remote target) exited with code 07]"}));
  EXPECT_EQ(run.status(), 7) << run.err();
  // The write under `next` reached the terminal once; only the waiting line is told.
  EXPECT_EQ(run.out(), "done\n");
  EXPECT_EQ(run.err(), run.waiting_line());
}

// A fault stops in gdb where it happened; passing the signal on ends the program by it.
TEST(Gdb, NullDereferenceStopsAtTheFaultingFunction) {
  guest::Sandbox sandbox;
  DebuggedRun run(sandbox, {"crash"});
  ASSERT_TRUE(run.started()) << run.err();
  std::string said = run.gdb({"continue", "bt", "info symbol $pc", "continue"});
  EXPECT_TRUE(in_order(
      said, {"Program received signal SIGSEGV", "in crash (where=0x0)", "#0 ", "in crash", "#1 ",
             "in main", "crash + ", "in section .text", "Program terminated with signal SIGSEGV"}));
  EXPECT_EQ(run.status(), 128 + SIGSEGV);
  EXPECT_NE(run.err().find("killed by SIGSEGV"), std::string::npos) << run.err();
}

// Ctrl-C to gdb once the program has printed MARK: what gdb said.
std::string interrupt_after(const DebuggedRun& run, const std::string& mark,
                            const std::vector<std::string>& commands) {
  pid_t gdb = run.start_gdb(commands);
  // The program prints the mark once it runs, which is after gdb's continue.
  auto deadline = Clock::now() + 60s;
  while (run.out().find(mark) == std::string::npos && Clock::now() < deadline)
    std::this_thread::sleep_for(20ms);
  kill(gdb, SIGINT);
  return run.finish_gdb(gdb);
}

// Ctrl-C reaches a thread in a loop; a variable set by gdb then ends it.
TEST(Gdb, InterruptStopsARunningThread) {
  guest::Sandbox sandbox;
  DebuggedRun run(sandbox, {"spin"});
  ASSERT_TRUE(run.started()) << run.err();
  std::string said =
      interrupt_after(run, "spinning", {"continue", "bt", "set var spinning = 0", "continue"});
  EXPECT_TRUE(in_order(said, {"Program received signal SIGINT", "in spin ()", "in main",
                              "[Inferior 1 (Remote target) exited with code 05]"}));
  EXPECT_EQ(run.status(), 5) << run.err();
}

// Only the first thread stops at breakpoints: the second runs over them unseen.
TEST(Gdb, OtherThreadsRunOverBreakpoints) {
  guest::Sandbox sandbox;
  DebuggedRun run(sandbox, {"threads"});
  ASSERT_TRUE(run.started()) << run.err();
  std::string said =
      run.gdb({"break square", "continue", "print n", "print total", "delete", "continue"});
  // The second thread has been through square four times before the first comes by.
  EXPECT_TRUE(in_order(
      said, {"Breakpoint 1, square (n=3)", "$1 = 3", "$2 = " + std::to_string(sum_of_squares(4)),
             "[Inferior 1 (Remote target) exited with code 06]"}));
  EXPECT_EQ(run.status(), 6) << run.err();
}

// Ctrl-C stops a thread that waits in a call at once; gdb's kill ends the program.
TEST(Gdb, InterruptStopsAThreadWaitingInACall) {
  guest::Sandbox sandbox;
  DebuggedRun run(sandbox, {"sleep"});
  ASSERT_TRUE(run.started()) << run.err();
  std::string said = interrupt_after(run, "sleeping", {"continue", "bt", "kill"});
  EXPECT_TRUE(in_order(said, {"Program received signal SIGINT", "sleep (seconds=600)", "in doze ()",
                              "in main", "[Inferior 1 (Remote target) killed]"}));
  EXPECT_EQ(run.status(), 128 + SIGKILL) << run.err();
}

// An exec stops at the new image's entry, as under Linux; breakpoints set again there
// work in the new image.
TEST(Gdb, ExecStopsAtTheNewImage) {
  guest::Sandbox sandbox;
  guest::install_program(sandbox.initfs(), "bin/gdb_target", PROGRAM_GDB_TARGET);
  DebuggedRun run(sandbox, {"exec", "initfs:bin/gdb_target"});
  ASSERT_TRUE(run.started()) << run.err();
  std::string said = run.gdb(
      {"break accumulate", "continue", "info symbol $pc", "continue", "print count", "continue"});
  EXPECT_TRUE(
      in_order(said, {"Program received signal SIGTRAP", "_start in section .text",
                      "Breakpoint 1, accumulate (count=4)", "$1 = 4", "exited with code 07]"}));
  EXPECT_EQ(run.status(), 7) << run.err();
  EXPECT_EQ(run.out(), "done\n");
}

// A debugger that leaves lets the guest run on without its breakpoints.
TEST(Gdb, DetachRemovesBreakpointsAndTheGuestRunsOn) {
  guest::Sandbox sandbox;
  DebuggedRun run(sandbox, {});
  ASSERT_TRUE(run.started()) << run.err();
  std::string said = run.gdb({"break accumulate", "break square", "continue", "detach"});
  EXPECT_TRUE(in_order(
      said, {"Breakpoint 1, accumulate (count=4)", "[Inferior 1 (Remote target) detached]"}));
  EXPECT_EQ(run.status(), 7) << run.err();
  EXPECT_EQ(run.out(), "done\n");
}

// The next debugger stops a program that an earlier one let go, wherever it is.
TEST(Gdb, NextDebuggerStopsTheRunningProgram) {
  guest::Sandbox sandbox;
  DebuggedRun run(sandbox, {"spin"});
  ASSERT_TRUE(run.started()) << run.err();
  EXPECT_TRUE(in_order(run.gdb({"detach"}), {"[Inferior 1 (Remote target) detached]"}));
  auto deadline = Clock::now() + 60s;
  while (run.out().find("spinning") == std::string::npos && Clock::now() < deadline)
    std::this_thread::sleep_for(20ms);
  std::string said = run.gdb({"bt", "set var spinning = 0", "continue"});
  EXPECT_TRUE(in_order(said, {"in spin ()", "in main", "exited with code 05]"}));
  EXPECT_EQ(run.status(), 5) << run.err();
}

// A loopback connection to PORT; -1 when refused.
int connect_loopback(std::uint16_t port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// While one debugger is connected a second is turned away; when the first goes without
// a word, the program runs on.
TEST(Gdb, OneDebuggerAtATimeAndALostOneLetsTheProgramGo) {
  guest::Sandbox sandbox;
  DebuggedRun run(sandbox, {});
  ASSERT_TRUE(run.started()) << run.err();
  int first = connect_loopback(run.port());
  ASSERT_GE(first, 0);
  int second = connect_loopback(run.port());
  ASSERT_GE(second, 0);
  pollfd closed{second, POLLIN, 0};
  ASSERT_EQ(poll(&closed, 1, 60000), 1);
  char byte;
  EXPECT_EQ(read(second, &byte, 1), 0);
  close(second);
  // The first is still served: it is told the stop.
  const std::string ask = "$?#3f";
  ASSERT_EQ(write(first, ask.data(), ask.size()), static_cast<ssize_t>(ask.size()));
  std::string answer;
  char buffer[64];
  while (answer.find('#') == std::string::npos) {
    pollfd ready{first, POLLIN, 0};
    if (poll(&ready, 1, 60000) != 1) break;
    ssize_t n = read(first, buffer, sizeof buffer);
    if (n <= 0) break;
    answer.append(buffer, static_cast<std::size_t>(n));
  }
  EXPECT_EQ(answer.substr(0, 5), "+$S05") << answer;
  EXPECT_EQ(run.out(), "");
  close(first);
  EXPECT_EQ(run.status(), 7) << run.err();
  EXPECT_EQ(run.out(), "done\n");
}

// While the program waits for its debugger, the rest of the machine runs: a daemon
// registers, sleeps and exits, and its end is told, before any debugger has come.
TEST(Gdb, TheMachineRunsOnWhileTheProgramIsHeld) {
  guest::Sandbox sandbox;
  guest::install_program(sandbox.initfs(), "bin/register", PROGRAM_END_PROBE);
  guest::Options options;
  options.daemons = {"initfs:bin/register"};
  DebuggedRun run(sandbox, {}, options);
  ASSERT_TRUE(run.started()) << run.err();
  std::string told = "velmora: initfs:bin/register (pid 1): exited with status 4\n";
  auto deadline = Clock::now() + 60s;
  while (run.err().find(told) == std::string::npos && Clock::now() < deadline)
    std::this_thread::sleep_for(20ms);
  EXPECT_EQ(run.err(), run.waiting_line() + told);
  EXPECT_EQ(run.out(), "");
  EXPECT_TRUE(in_order(run.gdb({"continue"}), {"exited with code 07]"}));
  EXPECT_EQ(run.status(), 7) << run.err();
}

// --gdb-daemon holds the daemon of that name; the program comes after it as usual.
TEST(Gdb, DaemonIsDebuggedByName) {
  guest::Sandbox sandbox;
  guest::install_program(sandbox.initfs(), "bin/gdb_daemon", PROGRAM_GDB_TARGET);
  guest::Options options;
  options.daemons = {"initfs:bin/gdb_daemon"};
  options.kernel_args = {"--gdb-daemon", "gdb_daemon"};
  DebuggedRun run(sandbox, {}, options);
  ASSERT_TRUE(run.started()) << run.err();
  // Nothing but the daemon has started.
  EXPECT_EQ(run.out(), "");
  std::string said = run.gdb({"break accumulate", "continue", "print count", "continue"});
  EXPECT_TRUE(in_order(said, {"Breakpoint 1, accumulate (count=4)", "$1 = 4",
                              "[Inferior 1 (Remote target) exited normally]"}));
  // The daemon (no arguments) ends with 0; the program after it with 7.
  EXPECT_EQ(run.status(), 7) << run.err();
  EXPECT_EQ(run.out(), "done\ndone\n");
}

TEST(Gdb, PortInUseIsOneLine) {
  int holder = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(holder, 1), 0);
  ASSERT_EQ(getsockname(holder, reinterpret_cast<sockaddr*>(&address), &size), 0);
  std::string port = std::to_string(ntohs(address.sin_port));
  guest::Sandbox sandbox;
  guest::Options options;
  options.kernel_args = {"--gdb", port};
  guest::Outcome outcome = sandbox.run(PROGRAM_GDB_TARGET, {}, options);
  close(holder);
  EXPECT_EQ(outcome.status, 127);
  EXPECT_EQ(outcome.err,
            "velmora: --gdb: cannot listen on 127.0.0.1:" + port + ": Address already in use\n");
  EXPECT_EQ(outcome.out, "");
}

}  // namespace
