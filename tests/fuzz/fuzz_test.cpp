// The system-call fuzzer under the host kernel built with the sanitizers: a
// run must end cleanly (no sanitizer report, no crash), never stop making
// progress (a watchdog), and leave no host process or descriptor behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "guest_run.hpp"

namespace {

namespace fs = std::filesystem;

// Longest time without a line from the fuzzer before the run counts as hung.
constexpr int WATCHDOG_MS = 60000;

int open_descriptors(pid_t pid) {
  std::error_code ec;
  int n = 0;
  for (auto it = fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec);
       !ec && it != fs::directory_iterator(); it.increment(ec))
    ++n;
  return n;
}

// Host processes whose parent is PID, with their states.
std::vector<std::pair<pid_t, char>> children_of(pid_t pid) {
  std::vector<std::pair<pid_t, char>> found;
  std::error_code ec;
  for (auto it = fs::directory_iterator("/proc", ec); !ec && it != fs::directory_iterator();
       it.increment(ec)) {
    std::string text = guest::read_file(it->path() / "stat");
    std::size_t close = text.rfind(')');
    char state = 0;
    int ppid = 0;
    if (close == std::string::npos ||
        std::sscanf(text.c_str() + close + 2, "%c %d", &state, &ppid) != 2 || ppid != pid)
      continue;
    found.push_back({std::atoi(it->path().filename().c_str()), state});
  }
  return found;
}

struct Figures {
  unsigned long calls = 0, outcomes = 0;
};

class SyscallFuzz : public testing::Test {
 protected:
  void SetUp() override {
    // What the run leaves behind comes to this process, to be seen.
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    fs::create_directories(sandbox_.root() / "d");
    ASSERT_EQ(mkfifo((sandbox_.root() / "fifo").c_str(), 0666), 0);
  }

  // Runs the fuzzer with SEED for EPISODES; checks everything on the way.
  Figures run(unsigned long seed, unsigned long episodes) {
    Figures figures;
    int in[2], out[2], err[2];
    EXPECT_EQ(pipe2(in, O_CLOEXEC), 0);
    EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
    EXPECT_EQ(pipe2(err, O_CLOEXEC), 0);
    guest::Options options;
    options.kernel = SANITIZED_KERNEL;
    options.kernel_args = {"--max-processes", "64"};
    std::vector<std::string> argv = sandbox_.command(
        PROGRAM_SYSCALL_FUZZ, {std::to_string(seed), std::to_string(episodes)}, options);
    pid_t kernel = fork();
    if (kernel == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      dup2(err[1], 2);
      std::vector<char*> args;
      for (std::string& a : argv) args.push_back(a.data());
      args.push_back(nullptr);
      execv(args[0], args.data());
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    close(err[1]);
    std::string output, errors;
    int start_fds = -1;
    bool idle = false, hung = false;
    while (!idle && !hung) {
      pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
      if (poll(fds, 2, WATCHDOG_MS) == 0) {
        hung = true;
        break;
      }
      char buffer[4096];
      if (fds[1].revents) {
        ssize_t n = read(err[0], buffer, sizeof buffer);
        if (n > 0) errors.append(buffer, static_cast<std::size_t>(n));
      }
      if (fds[0].revents) {
        ssize_t n = read(out[0], buffer, sizeof buffer);
        if (n <= 0) break;
        output.append(buffer, static_cast<std::size_t>(n));
        if (start_fds < 0 && output.find("start\n") != std::string::npos) {
          start_fds = open_descriptors(kernel);
          EXPECT_EQ(write(in[1], "g", 1), 1);
        }
        idle = output.find("idle\n") != std::string::npos;
      }
    }
    EXPECT_FALSE(hung) << "no progress for " << WATCHDOG_MS << " ms:\n" << output;
    EXPECT_TRUE(idle) << output << errors;
    if (idle) {
      // Every episode is over: the kernel holds what it held at the start,
      // and no host process but the fuzzer's own.
      // The last ended ones may still be on their way out of the host.
      auto settled = [&] {
        return open_descriptors(kernel) == start_fds && children_of(kernel).size() == 1;
      };
      for (int i = 0; i < 1000 && !settled(); ++i) usleep(10000);
      EXPECT_EQ(open_descriptors(kernel), start_fds);
      EXPECT_EQ(children_of(kernel).size(), 1u);
      std::sscanf(output.c_str() + output.find("calls "), "calls %lu\noutcomes %lu", &figures.calls,
                  &figures.outcomes);
    }
    if (hung) kill(kernel, SIGKILL);
    EXPECT_EQ(write(in[1], "x", 1), 1);
    close(in[1]);
    // Standard error is read while the kernel ends, so that it never waits on it.
    int status = 0;
    bool ended = false;
    char buffer[4096];
    auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(WATCHDOG_MS);
    while (!ended && std::chrono::steady_clock::now() < give_up) {
      pollfd p{err[0], POLLIN, 0};
      if (poll(&p, 1, 10) > 0) {
        ssize_t n = read(err[0], buffer, sizeof buffer);
        if (n > 0) errors.append(buffer, static_cast<std::size_t>(n));
      }
      ended = waitpid(kernel, &status, WNOHANG) == kernel;
    }
    if (!ended) {
      ADD_FAILURE() << "the kernel did not end";
      kill(kernel, SIGKILL);
      waitpid(kernel, &status, 0);
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status << "\n"
                                                               << errors.substr(0, 20000);
    for (const char* report : {"AddressSanitizer", "LeakSanitizer", "runtime error:"})
      EXPECT_EQ(errors.find(report), std::string::npos) << errors.substr(0, 20000);
    // Nothing of the run outlives it: orphans would have come here.
    for (auto [pid, state] : children_of(getpid())) {
      ADD_FAILURE() << "host process " << pid << " (" << state << ") left by the run";
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    fcntl(err[0], F_SETFL, O_NONBLOCK);
    for (ssize_t n; (n = read(err[0], buffer, sizeof buffer)) > 0;)
      errors.append(buffer, static_cast<std::size_t>(n));
    close(out[0]);
    close(err[0]);
    return figures;
  }

  guest::Sandbox sandbox_;
};

void report(unsigned long seed, const Figures& f) {
  std::printf("seed %lu: %lu calls, %lu distinct (call, outcome) pairs\n", seed, f.calls,
              f.outcomes);
  std::fflush(stdout);
}

TEST_F(SyscallFuzz, ShortRunHoldsUnderTheSanitizers) {
  for (unsigned long seed : {1ul, 2ul}) {
    Figures f = run(seed, 150);
    report(seed, f);
    EXPECT_GT(f.calls, 0u);
  }
}

// Ten minutes of seeds, one after another (make soak).
TEST_F(SyscallFuzz, DISABLED_Soak) {
  auto end = std::chrono::steady_clock::now() + std::chrono::minutes(10);
  Figures total;
  unsigned long seed = 1000;
  for (; std::chrono::steady_clock::now() < end && !HasFailure(); ++seed) {
    Figures f = run(seed, 400);
    report(seed, f);
    total.calls += f.calls;
    total.outcomes = std::max(total.outcomes, f.outcomes);
  }
  std::printf("soak: %lu seeds, %lu calls, at most %lu distinct pairs in one run\n", seed - 1000,
              total.calls, total.outcomes);
}

}  // namespace
