// Hostile guests under the host kernel: the kernel must neither crash nor hang,
// and must answer each attack with the sound result.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "guest_expect.hpp"
#include "guest_run.hpp"

namespace {

using guest::Options;
using guest::Sandbox;

struct Case {
  const char* name;
  Options options;
  void (*setup)(const Sandbox&) = nullptr;  // prepares the trees first
};

// Files of user 0 that user 1000 may reach only by the bits for others.
void make_files_of_user_zero(const Sandbox& sandbox) {
  namespace fs = std::filesystem;
  const fs::path& root = sandbox.root();
  struct Entry {
    const char* name;
    fs::perms mode;
    bool program;
  } entries[] = {
      {"group-readable", fs::perms(0640), false},
      {"world-readable", fs::perms(0644), false},
      {"owner-runnable", fs::perms(0744), true},
      {"world-runnable", fs::perms(0755), true},
  };
  for (const Entry& e : entries) {
    if (e.program)
      guest::install_program(root, e.name, PROGRAM_HOSTILE);
    else
      sandbox.write_root_file(e.name, "data");
    fs::permissions(root / e.name, e.mode);
    ASSERT_EQ(chown((root / e.name).c_str(), 0, 0), 0);
  }
  fs::create_directory(root / "closed");
  fs::permissions(root / "closed", fs::perms(0700));
  fs::create_directory(root / "open");
  fs::permissions(root / "open", fs::perms(0755));
  // The kernel runs as user 0 with group 0 among its groups, as under a root
  // login; its guests must not read with them.
  gid_t groups[] = {0};
  ASSERT_EQ(setgroups(1, groups), 0);
}

void make_fifo(const Sandbox& sandbox) {
  ASSERT_EQ(mkfifo((sandbox.root() / "fifo").c_str(), 0666), 0);
}

void make_null_device(const Sandbox& sandbox) {
  ASSERT_EQ(mknod((sandbox.root() / "null").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
}

Options with_kernel_args(std::vector<std::string> args) {
  Options options;
  options.kernel_args = std::move(args);
  return options;
}

Options as_user(std::uint64_t uid) {
  Options options;
  options.uid = uid;
  return options;
}

void PrintTo(const Case& c, std::ostream* out) {
  *out << c.name;
}

class Hostile : public testing::TestWithParam<Case> {};

TEST_P(Hostile, KernelHoldsAndAnswersSoundly) {
  Sandbox sandbox;
  if (GetParam().setup) GetParam().setup(sandbox);
  guest::expect_all_passed(sandbox.run(PROGRAM_HOSTILE, {GetParam().name}, GetParam().options));
}

// The same attack on the host kernel built with the address and
// undefined-behaviour sanitizers, which end it at the first fault.
TEST_P(Hostile, SanitizedKernelHolds) {
  Sandbox sandbox;
  if (GetParam().setup) GetParam().setup(sandbox);
  Options options = GetParam().options;
  options.kernel = SANITIZED_KERNEL;
  guest::expect_all_passed(sandbox.run(PROGRAM_HOSTILE, {GetParam().name}, options));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Hostile,
    testing::Values(Case{"link-length-overflow", {}}, Case{"wide-call-numbers", {}},
                    Case{"huge-deadlines", {}}, Case{"line-feed-names", {}},
                    Case{"port-decode-recheck", {}}, Case{"port-decode-after-remapping", {}},
                    Case{"replies-checked", {}}, Case{"lost-request", {}},
                    Case{"scheme-squatting", {}}, Case{"status-without-data", {}},
                    Case{"crafted-executables", {}},
                    Case{"rights-of-the-caller", as_user(1000), make_files_of_user_zero},
                    Case{"no-special-bits", {}}, Case{"fifo-in-the-root", {}, make_fifo},
                    Case{"large-write-in-steps", {}, make_null_device},
                    Case{"process-limit-of-8", with_kernel_args({"--max-processes", "8"})}),
    [](const testing::TestParamInfo<Case>& info) {
      std::string name = info.param.name;
      for (char& c : name)
        if (c == '-') c = '_';
      return name;
    });

// The trees a run makes for itself sit in a directory only the host user can
// enter, and are gone after the run, also when the host kernel is killed.
class ScratchTrees : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = testing::TempDir() + "scratch-XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    tmp_ = pattern;
  }
  void TearDown() override {
    // A run a failed check left behind ends here.
    for (pid_t pid : started_)
      if (waitpid(pid, nullptr, WNOHANG) == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
      }
    // A killed kernel's cleaner may still be at work here.
    eventually([&] { return left().empty(); });
    std::error_code ignored;
    std::filesystem::remove_all(tmp_, ignored);
  }

  // Starts `velmora run PROGRAM ARG` with scratch trees under tmp_.
  pid_t start(const std::string& arg) {
    pid_t pid = fork();
    if (pid == 0) {
      setenv("TMPDIR", tmp_.c_str(), 1);
      int null_fd = open("/dev/null", O_RDWR);
      for (int fd = 0; fd < 3; ++fd) dup2(null_fd, fd);
      execl(guest::kernel_path().c_str(), "velmora", "run", PROGRAM_HOSTILE, arg.c_str(), nullptr);
      _exit(127);
    }
    started_.push_back(pid);
    return pid;
  }
  std::vector<std::filesystem::path> left() const {
    std::vector<std::filesystem::path> found;
    for (const auto& entry : std::filesystem::directory_iterator(tmp_)) found.push_back(entry);
    return found;
  }
  // Waits (with a guard against hanging) until WHAT holds.
  static bool eventually(const std::function<bool()>& what) {
    for (int i = 0; i < 6000; ++i) {
      if (what()) return true;
      usleep(10000);
    }
    return false;
  }

  std::filesystem::path tmp_;
  std::vector<pid_t> started_;
};

// The host processes below PID: parent of each, and state.
struct HostProcess {
  pid_t pid, ppid;
  char state;
};
std::vector<HostProcess> host_processes() {
  std::vector<HostProcess> all;
  std::error_code ec;  // processes come and go while the list is read
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    std::string text = guest::read_file(entry.path() / "stat");
    std::size_t close = text.rfind(')');
    if (close == std::string::npos) continue;
    HostProcess p{};
    if (std::sscanf(text.c_str() + close + 2, "%c %d", &p.state, &p.ppid) != 2) continue;
    p.pid = std::atoi(entry.path().filename().c_str());
    all.push_back(p);
  }
  return all;
}

// Ended processes under ROOT that nobody has reaped.
int zombies_below(pid_t root) {
  std::vector<HostProcess> all = host_processes();
  std::vector<pid_t> tree = {root};
  int zombies = 0;
  for (std::size_t i = 0; i < tree.size(); ++i)
    for (const HostProcess& p : all)
      if (p.ppid == tree[i]) {
        tree.push_back(p.pid);
        if (p.state == 'Z') ++zombies;
      }
  return zombies;
}

// A guest that forks and waits leaves no ended host process behind.
TEST_F(ScratchTrees, ForkedProcessesAreReapedAtOnce) {
  pid_t pid = start("fork-wait-then-linger");
  ASSERT_TRUE(eventually([&] {
    for (const auto& base : left())
      if (std::filesystem::exists(base / "tree" / "marker")) return true;
    return false;
  }));
  EXPECT_TRUE(eventually([&] { return zombies_below(pid) == 0; })) << zombies_below(pid);
  kill(pid, SIGKILL);
  ASSERT_EQ(waitpid(pid, nullptr, 0), pid);
}

// Output to a reader who does not drain it holds up its writer alone.
TEST(HostStreams, ASlowReaderStallsOnlyTheWriter) {
  Sandbox sandbox;
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  std::vector<std::string> argv = sandbox.command(PROGRAM_HOSTILE, {"output-to-a-slow-reader"}, {});
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    close(out[0]);
    close(out[1]);
    std::vector<char*> args;
    for (std::string& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  close(out[1]);
  bool marked = false;
  for (int i = 0; i < 6000 && !marked; ++i) {
    marked = std::filesystem::exists(sandbox.root() / "marker");
    if (!marked) usleep(10000);
  }
  EXPECT_TRUE(marked);
  std::size_t total = 0;
  char buffer[65536];
  for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;)
    total += static_cast<std::size_t>(n);
  close(out[0]);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(total, std::size_t{1} << 20);
}

TEST_F(ScratchTrees, GoneAfterAnOrdinaryEnd) {
  pid_t pid = start("exit-42");
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_EQ(WEXITSTATUS(status), 42);
  EXPECT_TRUE(left().empty());
}

TEST_F(ScratchTrees, PrivateAndGoneAfterTheKernelIsKilled) {
  pid_t pid = start("linger");
  std::filesystem::path marker;
  ASSERT_TRUE(eventually([&] {
    for (const auto& base : left())
      if (std::filesystem::exists(base / "tree" / "marker")) marker = base / "tree" / "marker";
    return !marker.empty();
  }));
  struct stat st {};
  ASSERT_EQ(stat(marker.parent_path().parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  EXPECT_EQ(st.st_uid, geteuid());
  kill(pid, SIGKILL);
  ASSERT_EQ(waitpid(pid, nullptr, 0), pid);
  EXPECT_TRUE(eventually([&] { return left().empty(); }));
}

}  // namespace
