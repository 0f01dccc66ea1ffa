/*
 * Gives a test a throwaway pair of directories and runs a program on them as a child process with
 * its three standard streams on pipes. A Sandbox makes the directories when built and deletes them
 * when destroyed, so files a program needs are written between construction and run. run turns the
 * options into a command line, forks, and exchanges data through pump until both output pipes
 * close or time runs out. It then reaps the child and folds its ending into one status number. A
 * failed pipe or fork throws, while a failed exec shows up in the Outcome.
 */
#include "guest_run.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#ifndef VELMORA_HOST_KERNEL
#error "VELMORA_HOST_KERNEL must name the host kernel executable"
#endif

namespace guest {

namespace {

// A run that hangs is a failed test, not a stuck test suite.

void write_file(const std::filesystem::path& path, const std::string& contents) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << contents;
  if (!file) throw std::runtime_error("cannot write " + path.string());
}

// Close-on-exec drops these ends when the child executes its program; the copies dup2 makes lack
// the flag and stay. Otherwise the program would hold the writing end of its own stdin and never
// see it end.
void make_pipe(int ends[2]) {
  if (::pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
}

// Feeds stdin and collects stdout and stderr until both are closed or the limit passes.
bool pump(int in_fd, const std::string& input, int out_fd, int err_fd, Outcome& outcome,
          std::chrono::seconds limit) {
  std::size_t fed = 0;
  // Without input, stdin is closed at once and the program reads end of file. Otherwise the
  // descriptor is made non-blocking, since a blocking write could wait for a program that is
  // itself waiting for its output to be read.
  if (input.empty()) {
    ::close(in_fd);
    in_fd = -1;
  } else {
    ::fcntl(in_fd, F_SETFL, O_NONBLOCK);
  }
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (out_fd >= 0 || err_fd >= 0) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // Must come before poll, where a negative timeout means waiting without limit.
    if (left.count() <= 0) return false;
    // poll ignores entries whose descriptor is -1, which is how closed streams drop out.
    pollfd fds[3] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}, {in_fd, POLLOUT, 0}};
    int ready = ::poll(fds, 3, static_cast<int>(left.count()));
    if (ready < 0 && errno != EINTR) return false;
    char buffer[4096];
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        (i == 0 ? outcome.out : outcome.err).append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        ::close(fds[i].fd);
        (i == 0 ? out_fd : err_fd) = -1;
      }
    }
    if (in_fd >= 0 && fds[2].revents != 0) {
      ssize_t n = ::write(in_fd, input.data() + fed, input.size() - fed);
      if (n > 0) fed += static_cast<std::size_t>(n);
      // A full pipe or an interruption is retried. Another error, such as EPIPE from a program
      // that closed its stdin, ends the feeding but not the collecting. If a write takes 65536 of
      // 100000 bytes, the next starts at byte 65536.
      if ((n < 0 && errno != EAGAIN && errno != EINTR) || fed == input.size()) {
        ::close(in_fd);
        in_fd = -1;
      }
    }
  }
  if (in_fd >= 0) ::close(in_fd);
  return true;
}

}  // namespace

[[noreturn]] void exec_child(const std::vector<std::string>& argv, int in, int out, int err,
                             bool new_session) {
  // Its own process group (or session), so that a run past the limit can be ended whole.
  if (new_session)
    ::setsid();
  else
    ::setpgid(0, 0);
  ::dup2(in, 0);
  ::dup2(out, 1);
  ::dup2(err, 2);
  std::vector<char*> raw;
  for (const std::string& arg : argv) raw.push_back(const_cast<char*>(arg.c_str()));
  raw.push_back(nullptr);
  ::execvp(raw[0], raw.data());
  // Descriptor 2 is already ERR here, so under run the message ends up in Outcome::err.
  std::string message = "guest_run: cannot execute " + argv[0] + ": " + std::strerror(errno) + "\n";
  (void)!::write(2, message.data(), message.size());
  ::_exit(127);
}

std::string kernel_path() {
  return VELMORA_HOST_KERNEL;
}

Sandbox::Sandbox() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern =
      std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/velmora-test-XXXXXX";
  // mkdtemp replaces the X's in place, so the string holds the real name afterwards.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  base_ = pattern;
  root_ = base_ / "root";
  initfs_ = base_ / "initfs";
  std::filesystem::create_directories(root_);
  std::filesystem::create_directories(initfs_);
}

Sandbox::~Sandbox() {
  std::error_code ignored;
  // The error_code overload does not throw when a removal fails; an exception leaving a destructor
  // would end the test program.
  std::filesystem::remove_all(base_, ignored);
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

void install(const std::filesystem::path& tree, const std::string& relative,
             const std::string& contents) {
  // RELATIVE must not start with a slash: operator/ would then drop TREE and name that absolute
  // host path.
  std::filesystem::path target = tree / relative;
  write_file(target, contents);
  std::filesystem::permissions(
      target, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                  std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                  std::filesystem::perms::others_exec);
}

void install_program(const std::filesystem::path& tree, const std::string& relative,
                     const std::string& program) {
  install(tree, relative, read_file(program));
}

void Sandbox::write_root_file(const std::string& relative, const std::string& contents) const {
  write_file(root_ / relative, contents);
}

void Sandbox::write_initfs_file(const std::string& relative, const std::string& contents) const {
  write_file(initfs_ / relative, contents);
}

std::vector<std::string> Sandbox::command(const std::string& program,
                                          const std::vector<std::string>& args,
                                          const Options& options) const {
  std::vector<std::string> argv = {options.kernel.empty() ? kernel_path() : options.kernel,
                                   "run",
                                   "--root",
                                   root_.string(),
                                   "--initfs",
                                   initfs_.string()};
  // Tests presence, not value: a uid of 0 still gives "--uid 0".
  if (options.uid) {
    argv.push_back("--uid");
    argv.push_back(std::to_string(*options.uid));
  }
  if (options.brk_limit) {
    argv.push_back("--brk-limit");
    argv.push_back(std::to_string(*options.brk_limit));
  }
  for (const std::string& daemon : options.daemons) {
    argv.push_back("--start");
    argv.push_back(daemon);
  }
  if (options.verbose) argv.push_back("-v");
  argv.insert(argv.end(), options.kernel_args.begin(), options.kernel_args.end());
  argv.insert(argv.end(), options.extra_options.begin(), options.extra_options.end());
  argv.push_back(program);
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

Outcome Sandbox::run(const std::string& program, const std::vector<std::string>& args,
                     const Options& options) const {
  std::vector<std::string> argv = command(program, args, options);
  int in[2], out[2], err[2];
  make_pipe(in);
  make_pipe(out);
  make_pipe(err);
  pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("fork failed");
  // exec_child never returns, so only the parent goes on. It must close its copies of the child's
  // ends: with out[1] or err[1] still open here, pump would see no end of output and run to the
  // time limit.
  if (child == 0) exec_child(argv, in[0], out[1], err[1]);
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);

  Outcome outcome;
  // A closed stdin must not end the test runner.
  ::signal(SIGPIPE, SIG_IGN);
  bool finished = pump(in[1], options.stdin_data, out[0], err[0], outcome,
                       std::chrono::seconds(options.time_limit_s));
  if (!finished) {
    ::kill(-child, SIGKILL);
    outcome.err += "\n[guest_run: run killed after the time limit]\n";
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // Checked first, because the SIGKILL sent above would otherwise be reported as 128 + 9 = 137.
  if (!finished) {
    outcome.status = -1;
  } else if (WIFEXITED(status)) {
    outcome.status = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    outcome.status = 128 + WTERMSIG(status);
  }
  // Daemons of the run may still hold the pipes; make sure nothing of it outlives the test.
  ::kill(-child, SIGKILL);
  return outcome;
}

}  // namespace guest
